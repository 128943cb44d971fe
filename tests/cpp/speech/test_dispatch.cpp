// The speech stream: trimming and recording, the 50-line history and its two readers, handler order,
// failures and ScriptExit, and registry changes made from inside a handler.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../logger/logger_fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

namespace sp = speech;

class Stream : public LoggerTest {
public:
    void SetUp() override {
        LoggerTest::SetUp();
        sp::clear_handlers();
        // The history outlives each test and the manual clock restarts: begin after its newest entry.
        // (Other suites stamp it with the real clock, so take the latest time, not the last entry.)
        for (const auto& u : sp::utterances_since(0.0))
            if (u.time >= clock_->now()) clock_->set(u.time);
        clock_->advance(1.0);
        mark = clock_->now();
        clock_->advance(0.001);
    }
    void TearDown() override {
        sp::clear_handlers();
        LoggerTest::TearDown();
    }
    std::vector<std::string> since_mark() {
        std::vector<std::string> out;
        for (const auto& u : sp::utterances_since(mark)) out.push_back(u.text);
        return out;
    }
    // A handler that writes its name and the matched text into `calls`.
    void record(const char* name, const char* pattern, unsigned flags = Regex::IGNORECASE) {
        sp::add_handler(pattern, [this, name](const RegexMatch& m) { calls.push_back(std::string(name) + ":" + m.group()); },
                        flags);
    }

    double mark = 0.0;
    std::vector<std::string> calls;
};

TEST_F(Stream, BlankLinesAreRecordedNowhere) {
    sp::dispatch("before");
    const double t = sp::last_dispatch_time();
    record("any", ".*");
    for (const char* blank : {"", "   ", "\t\r\n", "\xc2\xa0 \xe2\x80\x83"}) sp::dispatch(blank);  // NBSP, em space
    EXPECT_EQ(sp::last_spoken(), "before");
    EXPECT_EQ(sp::last_dispatch_time(), t);
    EXPECT_EQ(since_mark(), std::vector<std::string>{"before"});
    EXPECT_TRUE(calls.empty());
}

TEST_F(Stream, LinesAreTrimmedBeforeTheyAreRecordedAndMatched) {
    record("anchored", "^You have (\\d+) gold$");
    sp::dispatch("  You have 120 gold \t");
    sp::dispatch("\xc2\xa0You have 7 gold\xc2\xa0");
    EXPECT_EQ(sp::last_spoken(), "You have 7 gold");
    EXPECT_EQ(since_mark(), (std::vector<std::string>{"You have 120 gold", "You have 7 gold"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"anchored:You have 120 gold", "anchored:You have 7 gold"}));
    EXPECT_EQ(sp::last_dispatch_time(), clock_->now());
}

TEST_F(Stream, HandlersRunInRegistrationOrderOncePerLineRepeatsIncluded) {
    record("a", "wolf");
    record("b", "^Forest");
    record("c", "nothing here");
    record("a2", "wolf");
    sp::dispatch("Forest Wolf");
    sp::dispatch("Forest Wolf");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:Wolf", "b:Forest", "a2:Wolf", "a:Wolf", "b:Forest", "a2:Wolf"}));
    EXPECT_EQ(since_mark().size(), 2u);
}

TEST_F(Stream, AScopedHandlerCountsAsRegisteredButNotAsStanding) {
    sp::add_handler("^a$", [](const RegexMatch&) {});
    {
        sp::Subscription wait("^b$", [](const RegexMatch&) {});
        EXPECT_EQ(sp::handler_count(), 2u);
        EXPECT_EQ(sp::standing_handler_count(), 1u) << "a wait armed on another thread is no registration";
    }
    EXPECT_EQ(sp::handler_count(), 1u);
    EXPECT_EQ(sp::standing_handler_count(), 1u);
}

TEST_F(Stream, IgnoringCaseIsTheDefaultAndNoneIsCaseSensitive) {
    record("caseless", "wall");
    record("exact", "^Wall$", Regex::NONE);
    sp::dispatch("WALL");
    sp::dispatch("Wall");
    EXPECT_EQ(calls, (std::vector<std::string>{"caseless:WALL", "caseless:Wall", "exact:Wall"}));
}

TEST_F(Stream, TheHistoryKeepsTheLastFiftyLinesOldestFirst) {
    for (int i = 1; i <= 60; ++i) {
        clock_->advance(0.01);
        sp::dispatch("line " + std::to_string(i));
    }
    const auto all = sp::utterances_since(0.0);
    ASSERT_EQ(all.size(), sp::HISTORY_SIZE);
    EXPECT_EQ(all.front().text, "line 11");
    EXPECT_EQ(all.back().text, "line 60");
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].time, all[i].time);
}

TEST_F(Stream, TheReadersBoundariesAreStrictAfterAndInclusiveWithin) {
    sp::dispatch("first");
    ASSERT_FALSE(sp::utterances_since(mark).empty());
    const double t_first = sp::utterances_since(mark).back().time;
    clock_->advance(1.0);
    sp::dispatch("second");
    ASSERT_EQ(sp::utterances_since(t_first).size(), 1u);  // the entry stamped exactly t is left out
    EXPECT_EQ(sp::utterances_since(t_first).front().text, "second");
    clock_->advance(1.0);
    EXPECT_EQ(sp::recent_speech(2.0), (std::vector<std::string>{"first", "second"}));  // exactly 2.0 s old: kept
    EXPECT_EQ(sp::recent_speech(1.999), std::vector<std::string>{"second"});
    EXPECT_TRUE(sp::recent_speech(0).empty());
}

TEST_F(Stream, AHandlerSeesItsOwnLineAlreadyRecorded) {
    std::string last, newest;
    sp::add_handler("about to damage", [&](const RegexMatch&) {
        last = sp::last_spoken();
        const auto recent = sp::recent_speech(5.0);
        newest = recent.empty() ? "" : recent.back();
    });
    sp::dispatch("Iron Sword about to damage");
    EXPECT_EQ(last, "Iron Sword about to damage");
    EXPECT_EQ(newest, "Iron Sword about to damage");
}

TEST_F(Stream, AFailingHandlerIsLoggedAndTheNextOneStillRuns) {
    sp::add_handler("boom", [](const RegexMatch&) { throw ValueError("bad line"); });
    record("after", "boom");
    sp::dispatch("boom");
    clock_->advance(1.0);  // the logger drops an exact repeat within 0.5 s
    sp::dispatch("boom");
    sp::dispatch("quiet");
    EXPECT_EQ(calls, (std::vector<std::string>{"after:boom", "after:boom"}));
    int errors = 0;
    bool described = false;
    for (const auto& l : console_lines()) {
        errors += l == "[speech]  handler error:";
        described |= l.find("ValueError") != std::string::npos && l.find("bad line") != std::string::npos;
    }
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(described);
}

TEST_F(Stream, ScriptExitEndsTheDispatchAndReachesTheCaller) {
    sp::add_handler("stop", [](const RegexMatch&) { throw ScriptExit{"Script aborted by user."}; });
    record("after", "stop");
    EXPECT_THROW(sp::dispatch("stop now"), ScriptExit);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sp::last_spoken(), "stop now");
}

TEST_F(Stream, RegistryChangesFromAHandlerTakeEffectFromTheNextLine) {
    auto self = std::make_shared<sp::CallbackRef>();
    *self = std::make_shared<const sp::Callback>([&, self](const RegexMatch&) {
        calls.push_back("once");
        sp::remove_callback(*self);  // removes itself
        sp::remove_handler("later");  // removes one still ahead in this line's snapshot
        record("added", ".");
    });
    sp::add_handler(sp::compile("x"), *self);
    record("later", "later");
    sp::dispatch("x later");
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "later:later"}));
    sp::dispatch("x later");
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "later:later", "added:x"}));
    self->reset();
}

TEST_F(Stream, AHandlerMayDispatchAnotherLineInsideItsOwn) {
    sp::add_handler("^outer", [&](const RegexMatch&) {
        calls.push_back("outer");
        sp::inject("inner line");  // its own fan-out runs to the end first
        calls.push_back("outer again");
    });
    record("inner", "^inner");
    record("tail", "line$");
    sp::dispatch("outer line");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner:inner", "tail:line", "outer again", "tail:line"}));
    EXPECT_EQ(sp::last_spoken(), "inner line");
}

TEST_F(Stream, HandlersAfterANestedDispatchStillSearchTheOuterLine) {
    // The inner line is searched by the same handlers; the outer line's later handlers must still see
    // the outer text, whatever buffer the inner line was matched in.
    sp::add_handler("^outer", [&](const RegexMatch&) { sp::inject("inner words here"); });
    sp::add_handler(R"((\w+) (\w+)$)", [&](const RegexMatch& m) { calls.push_back(m.string() + "|" + m.group(2)); });
    sp::dispatch("outer line");
    EXPECT_EQ(calls, (std::vector<std::string>{"inner words here|here", "outer line|line"}));
}

TEST_F(Stream, AMatchAHandlerKeepsStillReadsItsOwnLine) {
    std::vector<RegexMatch> kept;
    sp::add_handler(R"(^(\w+) hits you for (\d+)$)", [&](const RegexMatch& m) { kept.push_back(m); });
    sp::dispatch("Wolf hits you for 12");
    sp::dispatch("Bear hits you for 345");
    sp::dispatch("Forest Spider hits you for 6");  // no match: \w+ takes no blank
    sp::dispatch("Ghoul hits you for 7890");
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].string(), "Wolf hits you for 12");
    EXPECT_EQ(kept[0].group(1) + "/" + kept[0].group(2), "Wolf/12");
    EXPECT_EQ(kept[1].group(1) + "/" + kept[1].group(2), "Bear/345");
    EXPECT_EQ(kept[2].group(1) + "/" + kept[2].group(2), "Ghoul/7890");
    EXPECT_EQ(kept[2].span(2), (std::pair<long, long>{19, 23}));
}

TEST_F(Stream, AMatchHeldByAnotherThreadKeepsItsLine) {
    std::optional<RegexMatch> handed;
    std::mutex mu;
    sp::add_handler(R"(^gold (\d+)$)", [&](const RegexMatch& m) {
        std::lock_guard g(mu);
        if (!handed) handed = m;
    });
    sp::dispatch("gold 100");
    std::string seen;
    std::thread reader([&] {
        std::lock_guard g(mu);
        seen = handed->group(1);
    });
    reader.join();
    for (int i = 0; i < 100; ++i) sp::dispatch("gold " + std::to_string(900 + i));
    std::lock_guard g(mu);
    EXPECT_EQ(seen, "100");
    EXPECT_EQ(handed->group(1), "100");
}

#if defined(__GLIBC__)
// Bytes the allocator hands out right now (small blocks and mapped large ones).
size_t allocated_bytes() {
    const struct mallinfo2 mi = ::mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

TEST_F(Stream, HugeLinesReachTheHandlersWholeButTheHistoryKeepsLittleOfThem) {
    std::vector<size_t> handled;
    sp::add_handler("^x+", [&](const RegexMatch& m) { handled.push_back(m.string().size()); });
    const size_t before = allocated_bytes();
    for (int i = 0; i < 10; ++i) {
        std::string huge(10'000'000, 'x');
        huge.back() = static_cast<char>('0' + i);
        sp::dispatch(huge);
    }
    const size_t after = allocated_bytes();
    EXPECT_EQ(handled, std::vector<size_t>(10, 10'000'000u));
    EXPECT_LT(after, before + 2'000'000) << "ten lines of 10 MB must not stay allocated";
    EXPECT_EQ(sp::last_spoken(), std::string(4096, 'x') + " [cut: line was 10000000 bytes]");
    EXPECT_EQ(since_mark().size(), 10u);
}
#endif

TEST_F(Stream, RemoveHandlerGoesByPatternTextOnly) {
    record("caseless", "^Wall$");
    record("exact", "^Wall$", Regex::NONE);
    record("other", "edge");
    sp::remove_handler("^Wall$");
    EXPECT_EQ(sp::handler_count(), 1u);
    sp::remove_handler("not registered");
    EXPECT_EQ(sp::handler_count(), 1u);
    EXPECT_THROW(sp::remove_handler("(unclosed"), ValueError);
    EXPECT_EQ(sp::handler_count(), 1u);
    sp::clear_handlers();
    EXPECT_EQ(sp::handler_count(), 0u);
}

TEST_F(Stream, AnInvalidPatternRegistersNothing) {
    EXPECT_THROW(sp::add_handler("([a-", [](const RegexMatch&) {}), ValueError);
    EXPECT_THROW(sp::on_speech("(?P<x"), ValueError);  // at on_speech, before any callback
    EXPECT_EQ(sp::handler_count(), 0u);
}

TEST_F(Stream, OnSpeechRegistersWhenTheCallbackIsGivenAndHandsItBack) {
    auto reg = sp::on_speech("(\\d+) HP");
    EXPECT_EQ(sp::handler_count(), 0u);
    int seen = 0;
    sp::Callback cb = reg([&](const RegexMatch& m) { seen += std::stoi(m.group(1)); });
    EXPECT_EQ(sp::handler_count(), 1u);
    sp::inject("pet: 40 hp");
    cb(*Regex("(\\d+)").search("2"));
    EXPECT_EQ(seen, 42);
}

TEST_F(Stream, InjectRecordsAndDispatchesLikeAPushedLine) {
    record("pos", "(\\d+);(\\d+);([^;]+)$");
    sp::inject("Market Street;Brightwater;152;98;Brightwater");
    EXPECT_EQ(sp::last_spoken(), "Market Street;Brightwater;152;98;Brightwater");
    EXPECT_EQ(calls, std::vector<std::string>{"pos:152;98;Brightwater"});
}

}  // namespace
}  // namespace corvel::testing
