// The dispatcher's literal prefilter: which literal a pattern yields, and that it never rules out a
// line the pattern matches.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/regex.h"
#include "game_strings/game_strings.h"
#include "speech/filter.h"
#include "speech/prefilter.h"

namespace corvel::speech::detail {
namespace {

TEST(Prefilter, TakesTheLongestCertainlyRequiredRun) {
    struct Case {
        const char* pattern;
        unsigned flags;
        const char* literal;
    };
    const Case cases[] = {
        {"about to damage$", Regex::IGNORECASE, "about to damage"},
        {"^You were killed by (.*?)$", Regex::NONE, "You were killed by "},
        {"Moral Mode", Regex::IGNORECASE, "moral mode"},
        {R"(\d+\s*Yard\b)", Regex::NONE, "Yard"},
        {R"((\d+);(\d+);([^;]+)$)", Regex::NONE, ";"},       // only what stands outside groups and classes
        {"colou?r", Regex::NONE, "colo"},                      // an optional character ends the run early
        {"ab*cdef", Regex::NONE, "cdef"},
        {"ab+c", Regex::NONE, "ab"},
        {"xy{2,3}zzz", Regex::NONE, "zzz"},
        {R"(\(restricted\))", Regex::NONE, "(restricted)"},
        {R"(Shard\s+Market;View)", Regex::NONE, "Market;View"},
        {"cat|dog", Regex::NONE, ""},                          // top-level alternation
        {"(?i)Wall", Regex::NONE, ""},                         // global inline flags
        {R"(\x41BCD)", Regex::NONE, ""},                       // escapes with arguments
        {"Wall", Regex::VERBOSE, ""},
        {"caf\xc3\xa9 au lait", Regex::NONE, " au lait"},      // literals stay ASCII
        {"[]abc]xyz", Regex::NONE, "xyz"},
        {"[[:alpha:]]x", Regex::NONE, ""},                      // a POSIX class inside a set
        {"x{y|zzzz{2}", Regex::NONE, ""},                       // a brace that is no quantifier
    };
    for (const Case& c : cases) {
        const Prefilter f = make_prefilter(c.pattern, c.flags);
        EXPECT_EQ(f.literal, c.literal) << c.pattern;
        EXPECT_EQ(f.caseless, (c.flags & Regex::IGNORECASE) != 0 && f.active()) << c.pattern;
    }
}

TEST(Prefilter, NeverRulesOutALineThePatternMatches) {
    std::vector<std::pair<std::string, unsigned>> patterns;
    for (const auto& [key, p] : game_strings::patterns()) {
        patterns.push_back({p, Regex::NONE});
        patterns.push_back({p, Regex::IGNORECASE});
    }
    for (const auto& re : pollution_patterns()) patterns.push_back({re->pattern(), re->flags()});
    for (const char* p : {"colou?r", "ab+c", "xy{2,3}z", "K+elvin", "stra\\.sse", "(?:de)?buff\\s*\\d*",
                          "a{0}b", "\\bwolf\\b", "^\\s*You\\s+have", "[K]ing", "(?P<n>\\d+) hp",
                          "^(\\d+)\\s*;\\s*(\\d+)$", "^(\\d+)\\s+HP$", "^You were killed by", "^(\\d+)?\\s*HP",
                          "^(?:k)ing", "^[k]ing"}) {
        patterns.push_back({p, Regex::NONE});
        patterns.push_back({p, Regex::IGNORECASE});
    }
    const std::vector<std::string> lines = {
        "Vellmark", "ORC; level 40", "12 HP", "Level 1 Ruby Shard: 3", "Welcome to Shard  Market;View description",
        "SUCCESSFULLY SOLD", "12 Spirit Herb; Unit price 30 arnebia", "Iron Sword ABOUT TO DAMAGE",
        "\xe2\x84\xaa" "elvin",  // KELVIN SIGN + "elvin": caseless "k" matches it
        "kkkelvin", "color", "colour", "COLOR", "abbbc", "ac", "xyyz", "xyz", "b", "debuff 3; 12; 40",
        "buff; 1; 2", "Market Street;Brightwater;152;98;Brightwater", "12 YARD", "load 12/40", "NPCs", "npcs",
        "Wall", "WALL", "pacifist mode with counterattack", "Strasse", "stra.sse", "STRA.SSE", "king", "KING",
        "You   have 3", "  you have", "45 hp", "(restricted)", "(RESTRICTED)", "",
        "Ansible Space-Time Storehouse", "ansible space-time storehouse", "\xc3\x89quipement", "stra\xc3\x9f" "e",
        "3 HP", "\xd9\xa3 HP", "\xd9\xa3; 4", "12; 40", "12 Large Red Potion", "you were killed by x",
    };
    int active = 0;
    for (const auto& [p, flags] : patterns) {
        const Regex re(p, flags);
        const Prefilter f = make_prefilter(p, flags);
        active += f.active();
        for (const std::string& line : lines) {
            LineView view(line);
            if (re.search(line)) {
                EXPECT_TRUE(may_match(f, view)) << "pattern " << p << " / line " << line;
            }
        }
    }
    EXPECT_GT(active, static_cast<int>(patterns.size()) / 2);  // most game patterns get a literal
}

TEST(Prefilter, AStartAnchorFixesTheFirstByteWhenNothingBeforeItIsOptional) {
    using First = Prefilter::First;
    struct Case {
        const char* pattern;
        unsigned flags;
        First first;
        char c;
    };
    const Case cases[] = {
        {R"(^(\d+)\s*;\s*(\d+)$)", Regex::IGNORECASE, First::DIGIT, 0},
        {R"(^(?P<n>\d+) HP)", Regex::NONE, First::DIGIT, 0},
        {"^You were killed by (.*?)$", Regex::NONE, First::CHAR, 'Y'},
        {"^You have", Regex::IGNORECASE, First::CHAR, 'y'},
        {"^((?:Chest))", Regex::NONE, First::CHAR, 'C'},
        {R"(^(\d+)?x)", Regex::NONE, First::ANY, 0},   // an optional group
        {R"(^\d*x)", Regex::NONE, First::ANY, 0},      // an optional first atom
        {"^(a|b)c", Regex::NONE, First::ANY, 0},       // alternation inside
        {"^(?=x)y", Regex::NONE, First::ANY, 0},       // a lookahead
        {"^Yes", Regex::MULTILINE, First::ANY, 0},      // ^ after every line break
        {R"(^\s*\d+)", Regex::NONE, First::ANY, 0},
    };
    for (const Case& c : cases) {
        const Prefilter f = make_prefilter(c.pattern, c.flags);
        EXPECT_EQ(f.first, c.first) << c.pattern;
        if (c.first == First::CHAR) {
            EXPECT_EQ(f.first_char, c.c) << c.pattern;
        }
    }
    const Prefilter digit = make_prefilter(R"(^(\d+)\s+HP$)", Regex::NONE);
    for (const char* line : {"12 HP", "\xd9\xa3 HP"}) EXPECT_TRUE(may_match(digit, LineView(line))) << line;
    EXPECT_FALSE(may_match(digit, LineView("Wolf 12 HP")));
}

// A run right before a final "$" must end the line; "^\\s*" before a letter or \\d still fixes the
// first byte of a trimmed line (white space and bytes above ASCII pass, for lines that were not).
TEST(Prefilter, AnchorsRuleOutLinesByTheirEnds) {
    struct Case {
        const char* pattern;
        unsigned flags;
        const char* line;
        bool may;
    };
    const Case cases[] = {
        {"^Dodge$", Regex::NONE, "Dodge", true},
        {"^Dodge$", Regex::NONE, "Dodged attack", false},
        {"^Dodge$", Regex::NONE, "Dodge\n", true},                  // $ before a final line feed
        {"about to damage$", Regex::IGNORECASE, "Iron Sword ABOUT TO DAMAGE", true},
        {"about to damage$", Regex::IGNORECASE, "about to damage soon", false},
        {"damage+$", Regex::NONE, "damageee", true},                  // no run stands right before $
        {"dam?age$", Regex::NONE, "daage", true},
        {"^Dodge$", Regex::MULTILINE, "Dodge\nmore", true},          // $ at every line end: no rule
        {R"(^\s*arnebia\s*[:;]\s*([\d,]+)\s*$)", Regex::IGNORECASE, "arnebia: 10,667", true},
        {R"(^\s*arnebia\s*[:;]\s*([\d,]+)\s*$)", Regex::IGNORECASE, "  Arnebia: 5", true},
        {R"(^\s*arnebia\s*[:;]\s*([\d,]+)\s*$)", Regex::IGNORECASE, "Pet Rice Roll;unit price 1,000 arnebia; 4", false},
        {R"(^\s*(\d+)\s*;)", Regex::NONE, "12; 40", true},
        {R"(^\s*(\d+)\s*;)", Regex::NONE, "\xd9\xa3; 4", true},     // a digit of another script
        {R"(^\s*(\d+)\s*;)", Regex::NONE, "HP 12; 40", false},
        // The last atom before "$" fixes the last byte: \d, a letter or a digit, alone or with "+", also
        // inside a last group without alternation; anything optional, a class or a lookaround does not.
        {R"(^(\d+)\s*;\s*(\d+)$)", Regex::IGNORECASE, "71818; 64000", true},
        {R"(^(\d+)\s*;\s*(\d+)$)", Regex::IGNORECASE, "3;Large Red Potion", false},
        {R"(;(\d+)$)", Regex::NONE, "x;\xd9\xa3", true},                // a digit of another script
        {R"(;(\d+)$)", Regex::NONE, "x;12\n", true},                    // $ before a final line feed
        {R"(;(\d+)$)", Regex::NONE, "x;12\nx", false},
        {R"(;(?P<n>\d+)+$)", Regex::NONE, "x;12", true},
        {R"(;(?P<n>\d+)+$)", Regex::NONE, "x;12a", false},
        {R"(\d HP$)", Regex::IGNORECASE, "12 hp", true},
        {R"(\d HP$)", Regex::IGNORECASE, "12 hpx", false},
        {R"(x(\d+)?$)", Regex::NONE, "a x", true},                      // optional: no rule
        {R"(x\d*$)", Regex::NONE, "a x", true},
        {R"(x\d+?$)", Regex::NONE, "x12", true},
        {R"(x(?:\d|y)$)", Regex::NONE, "xy", true},                     // alternation in the last group
        {R"(x[\dy]$)", Regex::NONE, "xy", true},
        {R"(x(?=\d*)$)", Regex::NONE, "x", true},
        {R"(x\d$)", Regex::MULTILINE, "x1\nabc", true},                // $ at every line end: no rule
        {R"(x\$$)", Regex::NONE, "x$", true},                           // an escaped dollar is plain
    };
    for (const Case& c : cases) {
        const Regex re(c.pattern, c.flags);
        EXPECT_EQ(may_match(make_prefilter(c.pattern, c.flags), LineView(c.line)), c.may) << c.pattern << " / " << c.line;
        if (re.search(c.line)) {
            EXPECT_TRUE(c.may) << "the table is wrong: " << c.pattern << " / " << c.line;
        }
    }
}

TEST(Prefilter, EveryRequiredRunMustAppearInPatternOrder) {
    const Prefilter f = make_prefilter(R"((\d+);(\d+);([^;]+)$)", Regex::NONE);
    EXPECT_EQ(f.runs, (std::vector<std::string>{";", ";"}));
    EXPECT_FALSE(may_match(f, LineView("71818; 64000")));  // one semicolon is not enough
    EXPECT_TRUE(may_match(f, LineView("Market;Brightwater;152;98;Brightwater")));
    const Prefilter g = make_prefilter("killed by (.*) near the gate", Regex::IGNORECASE);
    EXPECT_TRUE(may_match(g, LineView("You were KILLED BY a wolf near the gate")));
    EXPECT_FALSE(may_match(g, LineView("near the gate you were killed by a wolf")));
}

TEST(Prefilter, RandomPatternsNeverLoseAMatch) {
    // Patterns assembled from tokens the speech patterns use, against lines of the same letters.
    const char* tokens[] = {"a", "b", "A", "k", ";", " ", "1", "\\d", "\\s", "\\w", ".", "?", "*", "+", "{2}",
                            "{0,1}", "{,2}", "x{", "(?:", "(", ")", "|", "[ab]", "[]a]", "[^;]", "^", "$", "\\b",
                            "\\A", "\\;", "(?P<n>", "(?=", "(?<=a)", "??", "*+"};
    const char alphabet[] = "aAbBkK; 1.;";
    std::mt19937 rng(20240);
    int checked = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string p;
        const int len = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) p += tokens[rng() % std::size(tokens)];
        const unsigned flags = (rng() % 2) ? Regex::IGNORECASE : Regex::NONE;
        std::optional<Regex> re;
        try {
            re.emplace(p, flags);
        } catch (const std::exception&) {
            continue;
        }
        const Prefilter f = make_prefilter(p, flags);
        for (int l = 0; l < 40; ++l) {
            std::string line;
            const int ll = 1 + static_cast<int>(rng() % 10);
            for (int k = 0; k < ll; ++k) line += alphabet[rng() % (sizeof alphabet - 1)];
            if (!re->search(line)) continue;
            ++checked;
            ASSERT_TRUE(may_match(f, LineView(line))) << "pattern " << p << " / line " << line;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(Prefilter, CaselessLiteralsAreCheckedOnlyOnAsciiLines) {
    const Prefilter f = make_prefilter("kelvin", Regex::IGNORECASE);
    LineView ascii("KELVIN here");
    LineView other("\xe2\x84\xaa" "ELVIN");
    LineView miss("nothing");
    EXPECT_TRUE(may_match(f, ascii));
    EXPECT_TRUE(may_match(f, other));  // left to the engine
    EXPECT_FALSE(may_match(f, miss));
}

// The lower-cased line is made eight bytes at a time: the bytes next to 'A' and 'Z', their copies with
// the high bit set, and lengths around a word's edge must come out as one byte at a time would.
TEST(Prefilter, TheLoweredLineFoldsOnlyAsciiCapitals) {
    struct Case {
        std::string line, lowered;
    };
    const std::vector<Case> cases = {
        {"@AZ[`az{", "@az[`az{"},
        {"\xc1\xda\x80\xff\xc0\xdb", "\xc1\xda\x80\xff\xc0\xdb"},  // 0x80 | 'A' etc. stay
        {"ABCDEFG", "abcdefg"},
        {"ABCDEFGH", "abcdefgh"},
        {"ABCDEFGHI", "abcdefghi"},
        {"You Were KILLED By \xc3\x89LAN", "you were killed by \xc3\x89lan"},
        {"0123456789;:?", "0123456789;:?"},
    };
    for (const Case& c : cases) EXPECT_EQ(LineView(c.line).lowered(), c.lowered) << c.line;
}

}  // namespace
}  // namespace corvel::speech::detail
