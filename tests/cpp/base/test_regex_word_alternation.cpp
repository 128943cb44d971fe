// A list of whole words joined by "|" ("\bwall\b|\bstone\ gate\b") is matched by a faster form; it finds
// exactly what the same alternation inside a group (which the engine takes as written) finds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/regex.h"

namespace corvel::testing {
namespace {

std::optional<std::pair<long, long>> word_list_span(const Regex& re, const std::string& line) {
    auto m = re.search(line);
    if (!m) return std::nullopt;
    return m->span();
}

TEST(RegexWordAlternation, FindsWhatTheAlternationAsWrittenFinds) {
    const std::vector<std::string> patterns = {
        R"(\bwall\b|\bstone\ gate\b)",
        R"(\bstone\b|\bstone\ gate\b)",      // order decides between two words at one start
        R"(\bgate!\b|\b\(rock\b|\ba\.b\b)",  // words that begin or end with punctuation
        R"(\b\b|\bwall\b)",                  // an empty word
        R"(\bx\\b|\by\b)",                   // an escaped backslash before the last b: not a boundary
        R"(\bwall\b|tree)",                  // not every alternative is a whole word
        R"(\bw[ae]ll\b|\bgate\b)",           // a class
    };
    const std::vector<std::string> lines = {
        "The Wall blocks you", "Swallow Dance", "a stone gate here", "stone gates", "the gate!x", "the gate!",
        "a(rock", "a (rock", "a.b", "axb", "", "x\\b", "x\\by", "y", "tree", "well, will", "a  b",
    };
    for (unsigned flags : {Regex::NONE, Regex::IGNORECASE}) {
        for (const auto& p : patterns) {
            const Regex fast(p, flags), as_written("(?:" + p + ")", flags);
            EXPECT_EQ(fast.pattern(), p);
            EXPECT_EQ(fast.group_count(), as_written.group_count());
            for (const auto& line : lines) {
                EXPECT_EQ(word_list_span(fast, line), word_list_span(as_written, line)) << p << " / " << line;
                EXPECT_EQ(fast.fullmatch(line).has_value(), as_written.fullmatch(line).has_value()) << p << " / " << line;
            }
        }
    }
}

}  // namespace
}  // namespace corvel::testing
