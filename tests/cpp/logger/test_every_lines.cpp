// log_every_lines: many throttled lines at once write, fold, count and flush exactly as the same
// log_every calls one after the other would, whatever the hints say.
#include <gtest/gtest.h>

#include <climits>

#include "logger/every_lines.h"
#include "logger_fixture.h"

namespace corvel::testing {
namespace {

namespace internal = logger::internal;
using Lines = std::vector<std::string>;

struct Call {
    double t;
    std::vector<std::pair<const char*, const char*>> lines;  // key, message
};

class EveryLines : public LoggerTest {
protected:
    static constexpr double kBase = 1'000'000.0;

    // Everything the logger shows of its throttle after the calls: the root log (with a flush at
    // the end), the summary and each key's counters.
    struct Outcome {
        Lines file;
        std::string summary;
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::string>> rows;  // key, emitted, suppressed, msg
        bool operator==(const Outcome&) const = default;
    };

    Outcome run(const std::vector<Call>& calls, bool batched, std::vector<std::size_t>* hints = nullptr) {
        logger::reset();
        fs::remove(log_path());
        for (const Call& c : calls) {
            clock_->set(kBase + c.t);
            if (batched) {
                std::vector<logger::EveryLine> lines;
                for (std::size_t i = 0; i < c.lines.size(); ++i)
                    lines.push_back({c.lines[i].first, c.lines[i].second, hints ? &(*hints)[i] : nullptr});
                logger::log_every_lines("scan", lines, 10.0);
            } else {
                for (const auto& [key, msg] : c.lines) logger::log_every("scan", msg, key, 10.0);
            }
        }
        Outcome o;
        o.summary = logger::summary();
        clock_->set(kBase + 100.0);
        logger::flush();
        o.file = file_lines();
        for (const auto& [key, e] : internal::gate()) o.rows.emplace_back(key, e.emitted, e.suppressed, e.msg);
        return o;
    }
};

const std::vector<std::vector<Call>> kScripts = {
    // Two keys, folded and tailed; the latest folded text is what the flush writes.
    {{0, {{"a", "a one"}, {"b", "b one"}}}, {3, {{"a", "a two"}, {"b", "b two"}}}, {11, {{"a", "a three"}, {"b", "b three"}}},
     {12, {{"b", "b four"}, {"a", "a four"}}}},
    // One key twice in one batch: the second folds behind the first.
    {{0, {{"w", "wolf 5"}, {"w", "wolf 8"}}}, {10, {{"w", "wolf 6"}, {"w", "wolf 9"}}}},
    // One key many times among others in each batch, past its gap in the last: every repeat folds
    // behind the first, whichever of them wrote.
    {{0, {{"w", "w1"}, {"b", "b1"}, {"w", "w2"}, {"w", "w3"}}},
     {5, {{"w", "w4"}, {"b", "b2"}, {"w", "w5"}, {"", "t1"}, {"w", "w6"}}},
     {11, {{"b", "b3"}, {"w", "w7"}, {"w", "w8"}, {"", "t2"}}}},
    // An empty key is the tag's; a new key between old ones.
    {{0, {{"", "tagged"}, {"x", "x"}}}, {1, {{"x", "x again"}, {"y", "y"}, {"", "tagged again"}}}},
};

TEST_F(EveryLines, BatchesBehaveAsTheSameCallsOneByOne) {
    for (std::size_t i = 0; i < kScripts.size(); ++i) {
        const Outcome one_by_one = run(kScripts[i], false);
        EXPECT_EQ(run(kScripts[i], true), one_by_one) << "script " << i << " without hints";
        std::vector<std::size_t> hints(8, SIZE_MAX);
        EXPECT_EQ(run(kScripts[i], true, &hints), one_by_one) << "script " << i << " with hints kept";
        // Hints left from another run (other rows, a reset logger) only cost a search.
        EXPECT_EQ(run(kScripts[i], true, &hints), one_by_one) << "script " << i << " with stale hints";
        std::vector<std::size_t> wrong = {1, 0, 2, 1, 0, 3, 2, 1};
        EXPECT_EQ(run(kScripts[i], true, &wrong), one_by_one) << "script " << i << " with hints naming other keys";
    }
}

TEST_F(EveryLines, AProfileThatHidesTheLevelCountsEveryLineAndWritesNone) {
    settings({{"log_level", "quiet"}});
    const std::vector<Call> calls = {{0, {{"a", "a one"}, {"b", "b"}}}, {1, {{"a", "a two"}}}};
    const Outcome one_by_one = run(calls, false);
    EXPECT_EQ(run(calls, true), one_by_one);
    ASSERT_EQ(one_by_one.rows.size(), 2u);
    ASSERT_FALSE(one_by_one.rows.empty());
    EXPECT_EQ(std::get<2>(one_by_one.rows[0]), 2) << "both of a's lines counted as held back";
}

TEST_F(EveryLines, AHintIsSetToTheKeysRow) {
    std::size_t a = SIZE_MAX, b = SIZE_MAX;
    logger::log_every("scan", "first", "first");
    const std::vector<logger::EveryLine> lines = {{"a", "a", &a}, {"b", "b", &b}};
    logger::log_every_lines("scan", lines, 10.0);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    std::size_t found = SIZE_MAX;
    const std::vector<logger::EveryLine> again = {{"b", "b", &found}};
    logger::log_every_lines("scan", again, 10.0);
    EXPECT_EQ(found, 2u);
}

}  // namespace
}  // namespace corvel::testing
