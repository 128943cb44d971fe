// The prefilter of a top-level alternation: a line must hold the run of one alternative; an alternative
// without a run leaves every line to the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/regex.h"
#include "speech/prefilter.h"

namespace corvel::speech::detail {
namespace {

TEST(PrefilterAlternation, RulesOutOnlyLinesWithoutAnyAlternativesRun) {
    struct Case {
        const char* pattern;
        unsigned flags;
        bool active;
    } cases[] = {
        {R"(\bwall\b|\bstone\ gate\b|\bx\b)", Regex::IGNORECASE, true},
        {R"(\bwall\b|\bstone\ gate\b|\bx\b)", Regex::NONE, true},
        {"cat|dog(?:s)?|b[ai]rd", Regex::NONE, true},
        {"cat|(?:dog|bird)", Regex::IGNORECASE, false},  // a group gives no run
        {R"(cat|\d+)", Regex::NONE, false},  // an alternative with no run
        {"cat|", Regex::NONE, false},
        {"(?i)cat|dog", Regex::NONE, false},
    };
    const std::vector<std::string> lines = {
        "The Wall blocks you", "WALL", "a Stone Gate", "stone  gate", "x", "an x here", "Swallow", "cats and DOGS",
        "birds", "bard", "nothing here", "12", "dog", "caf\xc3\xa9 WALL", "\xe2\x84\xaa" "at",
    };
    for (const auto& c : cases) {
        const Prefilter f = make_prefilter(c.pattern, c.flags);
        EXPECT_EQ(f.active(), c.active) << c.pattern;
        const Regex re(c.pattern, c.flags);
        int ruled_out = 0;
        for (const auto& line : lines) {
            const LineView view(line);
            const bool may = may_match(f, view);
            if (re.search(line)) {
                EXPECT_TRUE(may) << c.pattern << " / " << line;
            }
            ruled_out += !may;
        }
        EXPECT_EQ(ruled_out > 0, c.active) << c.pattern;
    }
}

}  // namespace
}  // namespace corvel::speech::detail
