// Regex keeps Python `re` semantics on top of PCRE2. Every expected value below was produced by
// running the same pattern and text through CPython 3.11's re module.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/regex.h"
#include "base/text.h"

namespace corvel {
namespace {

using namespace std::literals;
using Strings = std::vector<std::string>;

// --- search / match / fullmatch ------------------------------------------------------------------

enum class Find { Search, Match, Full };

struct FindCase {
    std::string_view pattern;
    unsigned flags;
    std::string_view subject;
    size_t pos;
    Find mode;
    long start, end;  // code points; -1 = no match
};

const FindCase kFindCases[] = {
    {"\\d+"sv, Regex::NONE, "Your position: 120;45;Frostvale"sv, 0, Find::Search, 15, 18},
    {"\\d+"sv, Regex::NONE, "Your position: 120;45;Frostvale"sv, 0, Find::Match, -1, -1},
    {"Your"sv, Regex::NONE, "Your position: 120;45"sv, 0, Find::Match, 0, 4},
    {"\\d+"sv, Regex::NONE, "120;45"sv, 0, Find::Full, -1, -1},
    {"\\d+;\\d+"sv, Regex::NONE, "120;45"sv, 0, Find::Full, 0, 6},
    {"a|ab"sv, Regex::NONE, "ab"sv, 0, Find::Full, 0, 2},
    {"a|ab"sv, Regex::NONE, "ab"sv, 0, Find::Match, 0, 1},
    {"\\d+"sv, Regex::NONE, "120;45"sv, 4, Find::Search, 4, 6},
    {"\\d+"sv, Regex::NONE, "120;45"sv, 4, Find::Match, 4, 6},
    {"\\d+"sv, Regex::NONE, "120;45"sv, 3, Find::Match, -1, -1},
    {"^\\d+"sv, Regex::NONE, "120;45"sv, 4, Find::Search, -1, -1},
    {"(?<=;)\\d+"sv, Regex::NONE, "120;45"sv, 4, Find::Match, 4, 6},
    {"\\d+"sv, Regex::NONE, "120;45"sv, 99, Find::Search, -1, -1},
    {"$"sv, Regex::NONE, "abc"sv, 99, Find::Search, 3, 3},
    {"북\\w+"sv, Regex::NONE, "é北 북쪽x 🙂"sv, 0, Find::Search, 3, 6},
    {"x"sv, Regex::NONE, "é北 북쪽x 🙂"sv, 2, Find::Search, 5, 6},
    {"🙂"sv, Regex::NONE, "é北 북쪽x 🙂"sv, 0, Find::Search, 7, 8},
    {"done$"sv, Regex::NONE, "done\n"sv, 0, Find::Search, 0, 4},
    {"done\\Z"sv, Regex::NONE, "done\n"sv, 0, Find::Search, -1, -1},
    {"done\\Z"sv, Regex::NONE, "done"sv, 0, Find::Search, 0, 4},
    {"done$"sv, Regex::NONE, "done\n\n"sv, 0, Find::Search, -1, -1},
    {"^b$"sv, Regex::NONE, "a\nb\nc"sv, 0, Find::Search, -1, -1},
    {"^b$"sv, Regex::MULTILINE, "a\nb\nc"sv, 0, Find::Search, 2, 3},
    {"^"sv, Regex::MULTILINE, "ab\n"sv, 1, Find::Search, 3, 3},  // also after a final line feed
    {"a.c"sv, Regex::NONE, "a\nc"sv, 0, Find::Search, -1, -1},
    {"a.c"sv, Regex::DOTALL, "a\nc"sv, 0, Find::Search, 0, 3},
    {"a.c"sv, Regex::NONE, "a\015c"sv, 0, Find::Search, 0, 3},
    {"^c"sv, Regex::MULTILINE, "a\015c"sv, 0, Find::Search, -1, -1},
    {"ÉLAN"sv, Regex::IGNORECASE, "un élan vital"sv, 0, Find::Search, 3, 7},
    {"straße"sv, Regex::IGNORECASE, "STRAßE"sv, 0, Find::Search, 0, 6},
    {"ΣΑΣ"sv, Regex::IGNORECASE, "σας"sv, 0, Find::Search, 0, 3},
    {"журавль"sv, Regex::IGNORECASE, "ЖУРАВЛЬ"sv, 0, Find::Search, 0, 7},
    {"[а-я]+"sv, Regex::IGNORECASE, "ЖУР"sv, 0, Find::Full, 0, 3},
    {"ｆｒｏｓｔ"sv, Regex::IGNORECASE, "ＦＲＯＳＴ"sv, 0, Find::Full, 0, 5},
    {"k"sv, Regex::IGNORECASE, "\u212A"sv, 0, Find::Full, 0, 1},  // KELVIN SIGN
    {"\\d+"sv, Regex::NONE, "٣٤٥ and 12"sv, 0, Find::Search, 0, 3},
    {"\\d"sv, Regex::NONE, "²"sv, 0, Find::Search, -1, -1},
    {"\\w+"sv, Regex::NONE, "naïve_北区1 x"sv, 0, Find::Search, 0, 9},
    {"\\w+"sv, Regex::NONE, "\u0301x"sv, 0, Find::Search, 1, 2},  // a combining mark is not \w
    {"\\s+"sv, Regex::NONE, "a\343\200\200\302\240\342\200\250b"sv, 0, Find::Search, 1, 4},
    {"\\s"sv, Regex::NONE, "a\034b"sv, 0, Find::Search, 1, 2},
    {"\\S+"sv, Regex::NONE, "\037\343\200\200ab"sv, 0, Find::Search, 2, 4},
    {"[\\s,]+"sv, Regex::NONE, "a\035,b"sv, 0, Find::Search, 1, 3},
    {"\\bcat\\b"sv, Regex::NONE, "concat cat北"sv, 0, Find::Search, -1, -1},
    {"\\bcat\\b"sv, Regex::NONE, "北cat"sv, 0, Find::Search, -1, -1},
    {"x{,2}"sv, Regex::NONE, "xxxx"sv, 0, Find::Match, 0, 2},
    {"x{,}"sv, Regex::NONE, "xxxx"sv, 0, Find::Match, 0, 4},
    {"\\u00e9+"sv, Regex::NONE, "caféé!"sv, 0, Find::Search, 3, 5},
    {"\\U0001F642"sv, Regex::NONE, "hi 🙂"sv, 0, Find::Search, 3, 4},
    {"(?i)GOLD"sv, Regex::NONE, "you got gold"sv, 0, Find::Search, 8, 12},
    {"(?a)\\w+"sv, Regex::NONE, "é北abc"sv, 0, Find::Search, 2, 5},
    {"(?x) \\d+  # count [ignored\n ; \\d+ \\Z"sv, Regex::NONE, "at 12;34"sv, 0, Find::Search, 3, 8},
    {"\\d+ # digits [x\n \\s* \\Z"sv, Regex::VERBOSE, "7  "sv, 0, Find::Full, 0, 3},
    {"(?x)a b"sv, Regex::NONE, "ab"sv, 0, Find::Full, 0, 2},
    {"a[ ]b"sv, Regex::VERBOSE, "a b"sv, 0, Find::Full, 0, 3},
    {"[]a]+"sv, Regex::NONE, "x]a]"sv, 0, Find::Search, 1, 4},
    {"[^]a]+"sv, Regex::NONE, "]a]xyz"sv, 0, Find::Search, 3, 6},
    {"\\\\Z"sv, Regex::NONE, "a\\Z"sv, 0, Find::Search, 1, 3},
    {"(?#[)\\d"sv, Regex::NONE, "x5"sv, 0, Find::Search, 1, 2},
    {""sv, Regex::NONE, "北"sv, 1, Find::Search, 1, 1},
};

TEST(RegexFind, SearchMatchFullmatchAgreeWithPython) {
    for (const auto& c : kFindCases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + std::string(c.subject));
        const Regex re(c.pattern, c.flags);
        const auto m = c.mode == Find::Search ? re.search(c.subject, c.pos)
                       : c.mode == Find::Match ? re.match(c.subject, c.pos)
                                               : re.fullmatch(c.subject, c.pos);
        if (c.start < 0) {
            EXPECT_FALSE(m.has_value());
            continue;
        }
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->span(), std::make_pair(c.start, c.end));
    }
}

// --- groups --------------------------------------------------------------------------------------

TEST(RegexGroups, NamedGroupsSpansAndGroupdict) {
    const Regex re(R"((?P<x>\d+);(?P<y>\d+)(?:;(?P<map>\w+))?$)");
    EXPECT_EQ(re.group_count(), 3);
    EXPECT_EQ(re.group_index("map"), 3);
    EXPECT_EQ(re.group_index("nope"), -1);
    EXPECT_EQ(re.group_names(), (std::vector<std::pair<std::string, int>>{{"x", 1}, {"y", 2}, {"map", 3}}));

    const auto m = re.search("Your position: 120;45;Frostvale");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(), "120;45;Frostvale");
    EXPECT_EQ(m->span(), std::make_pair(15L, 31L));
    EXPECT_EQ(m->group("x"), "120");
    EXPECT_EQ(m->span(2), std::make_pair(19L, 21L));
    EXPECT_EQ(m->start("map"), 22);
    EXPECT_EQ(m->end("map"), 31);
    EXPECT_EQ(m->byte_span(1), std::make_pair(15L, 18L));
    using Dict = std::vector<std::pair<std::string, std::optional<std::string>>>;
    EXPECT_EQ(m->groupdict(), (Dict{{"x", "120"}, {"y", "45"}, {"map", "Frostvale"}}));
    EXPECT_EQ(m->string(), "Your position: 120;45;Frostvale");

    const auto short_line = re.search("at 7;8");
    ASSERT_TRUE(short_line);
    EXPECT_FALSE(short_line->matched("map"));
    EXPECT_EQ(short_line->group("map"), "");
    EXPECT_EQ(short_line->group_opt("map"), std::nullopt);
    EXPECT_EQ(short_line->start("map"), -1);
    EXPECT_EQ(short_line->end(3), -1);
    EXPECT_EQ(short_line->groupdict(), (Dict{{"x", "7"}, {"y", "8"}, {"map", std::nullopt}}));
}

TEST(RegexGroups, UnmatchedAlternativesAndMultibyteSpans) {
    const auto alt = Regex("(a)|(b)").search("b");
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->groups(), (std::vector<std::optional<std::string>>{std::nullopt, "b"}));
    EXPECT_FALSE(alt->matched(1));
    EXPECT_TRUE(alt->matched(2));

    const auto m = Regex("(é+)(北)?(x)").search("ééx");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->span(0), std::make_pair(0L, 3L));
    EXPECT_EQ(m->span(1), std::make_pair(0L, 2L));
    EXPECT_EQ(m->span(2), std::make_pair(-1L, -1L));
    EXPECT_EQ(m->span(3), std::make_pair(2L, 3L));
    EXPECT_EQ(m->byte_span(3), std::make_pair(4L, 5L));
}

TEST(RegexGroups, MissingGroupIsAnIndexError) {
    const auto m = Regex("(?P<x>a)").search("a");
    ASSERT_TRUE(m);
    for (auto call : {+[](const RegexMatch& mm) { mm.group(2); }, +[](const RegexMatch& mm) { mm.group("y"); },
                      +[](const RegexMatch& mm) { mm.start(-1); }}) {
        try {
            call(*m);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "IndexError");
            EXPECT_STREQ(e.what(), "no such group");
        }
    }
}

TEST(RegexGroups, MatchOutlivesSubjectAndPattern) {
    std::optional<RegexMatch> kept;
    {
        std::string line = "HP 50/120";
        const Regex re(R"(HP (\d+)/(\d+))");
        kept = re.search(line);
        line.assign(line.size(), '#');
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->group(2), "120");
    EXPECT_EQ(kept->re().pattern(), R"(HP (\d+)/(\d+))");
}

// --- sub / expand ----------------------------------------------------------------------------------

struct SubCase {
    std::string_view pattern, repl, subject;
    size_t count;
    std::string_view out;
};

const SubCase kSubCases[] = {
    {"(\\d+);(\\d+)"sv, "\\2;\\1"sv, "at 120;45 and 7;8"sv, 0, "at 45;120 and 8;7"sv},
    {"(?P<x>\\d+);(?P<y>\\d+)"sv, "\\g<y>,\\g<x>"sv, "120;45"sv, 0, "45,120"sv},
    {"(\\d+)"sv, "<\\g<1>0>"sv, "a1b22"sv, 0, "a<10>b<220>"sv},
    {"(\\d+)"sv, "\\g<0>!"sv, "a1b22"sv, 1, "a1!b22"sv},
    {"x*"sv, "-"sv, "abxd"sv, 0, "-a-b--d-"sv},
    {""sv, "-"sv, "北区"sv, 0, "-北-区-"sv},
    {"\\b"sv, "|"sv, "ab cd"sv, 0, "|ab| |cd|"sv},
    {"(a)|b"sv, "[\\1]"sv, "ab"sv, 0, "[a][]"sv},
    {"a"sv, "\\n\\t\\\\"sv, "a"sv, 0, "\n\t\\"sv},
    {"a"sv, "\\-\\&"sv, "a"sv, 0, "\\-\\&"sv},
    {"a"sv, "\\101\\0\\08x"sv, "a"sv, 0, "A\000\0008x"sv},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"sv, "\\11\\10"sv, "abcdefghijk"sv, 0, "kj"sv},
    {"\\s+"sv, " "sv, "  too   many \343\200\200 spaces "sv, 0, " too many spaces "sv},
    {"é"sv, "E"sv, "éé北é"sv, 2, "EE北é"sv},
};

TEST(RegexSub, TemplatesAndEmptyMatchesLikePython) {
    for (const auto& c : kSubCases)
        EXPECT_EQ(Regex(c.pattern).sub(c.repl, c.subject, c.count), c.out) << c.pattern << " -> " << c.repl;
}

struct SubErrorCase {
    std::string_view pattern, repl, kind, message;
};

const SubErrorCase kSubErrors[] = {
    {"(a)"sv, "\\2"sv, "ValueError", "invalid group reference 2 at position 1"sv},
    {"(a)"sv, "\\q"sv, "ValueError", "bad escape \\q at position 0"sv},
    {"(a)"sv, "x\\"sv, "ValueError", "bad escape (end of pattern) at position 1"sv},
    {"(?P<n>a)"sv, "\\g<m>"sv, "IndexError", "unknown group name 'm'"sv},
    {"(a)"sv, "\\g<2>"sv, "ValueError", "invalid group reference 2 at position 3"sv},
    {"(a)"sv, "\\g<"sv, "ValueError", "missing group name at position 3"sv},
    {"(a)"sv, "\\g<1"sv, "ValueError", "missing >, unterminated name at position 3"sv},
    {"(a)"sv, "\\gx"sv, "ValueError", "missing < at position 2"sv},
    {"(a)"sv, "\\g<>"sv, "ValueError", "missing group name at position 3"sv},
    {"(a)"sv, "\\g<-1>"sv, "ValueError", "bad character in group name '-1' at position 3"sv},
    {"(a)"sv, "\\400"sv, "ValueError", "octal escape value \\400 outside of range 0-0o377 at position 0"sv},
};

TEST(RegexSub, BadTemplatesRaiseEvenWithoutAMatch) {
    for (const auto& c : kSubErrors) {
        try {
            Regex(c.pattern).sub(c.repl, "zzz");
            ADD_FAILURE() << "no error for " << c.repl;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.repl;
            EXPECT_EQ(e.what(), c.message) << c.repl;
        }
    }
}

TEST(RegexSub, FunctionReplacementAndExpand) {
    const Regex re(R"((?P<n>\d+) gold)");
    const std::string out = re.sub([](const RegexMatch& m) { return std::to_string(std::stoi(m.group("n")) * 2); },
                                   "got 5 gold, then 12 gold");
    EXPECT_EQ(out, "got 10, then 24");
    const auto m = re.search("loot: 7 gold");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->expand(R"([\g<n>] \g<0>\n)"), "[7] 7 gold\n");
}

// --- split / findall / finditer ----------------------------------------------------------------------

struct SplitCase {
    std::string_view pattern, subject;
    size_t maxsplit;
    Strings out;
};

TEST(RegexSplit, GroupsAndEmptyMatchesLikePython) {
    const SplitCase cases[] = {
        {";"sv, "120;45;Frostvale"sv, 0, {"120", "45", "Frostvale"}},
        {"(;)"sv, "1;2"sv, 0, {"1", ";", "2"}},
        {"(;)|(,)"sv, "1;2,3"sv, 0, {"1", ";", "", "2", "", ",", "3"}},  // unmatched group -> ""
        {"\\s*"sv, "a b"sv, 0, {"", "a", "", "b", ""}},
        {"x*"sv, "axbc"sv, 0, {"", "a", "", "b", "c", ""}},
        {"\\b"sv, "a b"sv, 0, {"", "a", " ", "b", ""}},
        {";"sv, "a;b;c;d"sv, 2, {"a", "b", "c;d"}},
        {"^"sv, "a\nb"sv, 0, {"", "a\nb"}},
        {"(?m)^"sv, "a\nb"sv, 0, {"", "a\n", "b"}},
        {";"sv, ""sv, 0, {""}},
        {""sv, "北区"sv, 0, {"", "北", "区", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(Regex(c.pattern).split(c.subject, c.maxsplit), c.out) << c.pattern;
}

TEST(RegexFindall, ShapeFollowsGroupCount) {
    struct {
        std::string_view pattern, subject;
        Strings out;
    } cases[] = {
        {"\\d+"sv, "a1b22c333"sv, {"1", "22", "333"}},     // no group: whole matches
        {"(\\d)\\d*"sv, "a1b22c333"sv, {"1", "2", "3"}},   // one group: the group
        {"(\\d)(\\d)?"sv, "1 23"sv, {"1", "2"}},           // several: the first group
        {"\\w*"sv, "ab cd"sv, {"ab", "", "cd", ""}},
        {""sv, "ab"sv, {"", "", ""}},
        {"(a)|b"sv, "ab"sv, {"a", ""}},
        {"(?:x)"sv, "xx"sv, {"x", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Regex(c.pattern).findall(c.subject), c.out) << c.pattern;
}

TEST(RegexFinditer, EmptyMatchAdvanceLikePython37) {
    using Spans = std::vector<std::pair<long, long>>;
    struct {
        std::string_view pattern, subject;
        Spans spans;
    } cases[] = {
        {"\\w*"sv, "ab cd"sv, {{0, 2}, {2, 2}, {3, 5}, {5, 5}}},
        {"a*"sv, "baaac"sv, {{0, 0}, {1, 4}, {4, 4}, {5, 5}}},
        {"(?=a)|a"sv, "aa"sv, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},  // a non-empty match may start where an empty one was
        {"\\d+|(?=x)"sv, "1x2"sv, {{0, 1}, {1, 1}, {2, 3}}},
        {""sv, "é北"sv, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const auto& c : cases) {
        Spans got;
        for (const auto& m : Regex(c.pattern).finditer(c.subject)) got.push_back(m.span());
        EXPECT_EQ(got, c.spans) << c.pattern;
    }
}

// --- escape ----------------------------------------------------------------------------------------

TEST(RegexEscape, EscapesPythonsSpecialCharactersAndMatchesItself) {
    struct {
        std::string_view text, escaped;
    } cases[] = {
        {"Pet Large Blue Potion"sv, "Pet\\ Large\\ Blue\\ Potion"sv},
        {"a.b*c+d?"sv, "a\\.b\\*c\\+d\\?"sv},
        {"(x)[y]{z}"sv, "\\(x\\)\\[y\\]\\{z\\}"sv},
        {"1-2|3^4$5"sv, "1\\-2\\|3\\^4\\$5"sv},
        {"tab\there\nnl"sv, "tab\\\there\\\nnl"sv},
        {"#~&!@%=<>,:;'\"`/"sv, "\\#\\~\\&!@%=<>,:;'\"`/"sv},
        {"é北🙂_x9"sv, "é北🙂_x9"sv},
        {"\\Z\\d"sv, "\\\\Z\\\\d"sv},
        {"\013\014\015"sv, "\\\013\\\014\\\015"sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regex_escape(c.text), c.escaped);
        for (unsigned flags : {unsigned(Regex::NONE), unsigned(Regex::VERBOSE | Regex::IGNORECASE)}) {
            const auto m = Regex(regex_escape(c.text), flags).fullmatch(c.text);
            ASSERT_TRUE(m) << c.text;
            EXPECT_EQ(m->group(), c.text);
        }
    }
    std::string all;
    for (char ch = ' '; ch < 127; ++ch) all.push_back(ch);
    EXPECT_EQ(regex_escape(all),
              R"(\ !"\#\$%\&'\(\)\*\+,\-\./0123456789:;<=>\?@ABCDEFGHIJKLMNOPQRSTUVWXYZ\[\\\]\^_`abcdefghijklmnopqrstuvwxyz\{\|\}\~)");
    EXPECT_TRUE(Regex(regex_escape(all)).fullmatch(all));
}

// --- errors and sharing ------------------------------------------------------------------------------

TEST(RegexErrors, BadPatternsRaiseValueErrorNamingThePattern) {
    for (auto pattern : {"(ab"sv, "a)"sv, "[\\Z]"sv, "x{2,1}"sv, "(?P<n>a)(?P<n>b)"sv, "(?L)a"sv}) {
        try {
            Regex re(pattern);
            ADD_FAILURE() << "compiled: " << pattern;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string_view(e.what()).find(text::repr(pattern)), std::string_view::npos) << e.what();
        }
    }
    try {
        Regex re("北(ab");
        ADD_FAILURE();
    } catch (const ValueError& e) {
        // Positions are reported in code points of the pattern as written.
        EXPECT_NE(std::string_view(e.what()).find("at position 4"), std::string_view::npos) << e.what();
    }
}

TEST(RegexSharing, OneCompiledPatternServesManyThreads) {
    const Regex re(R"((?P<x>\d+);(?P<y>\d+);(?P<map>\w+)$)", Regex::IGNORECASE);
    const Regex copy = re;  // copies share the compiled code
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string line = "Your position: " + std::to_string(i) + ";" + std::to_string(t) + ";Frostvale";
                const Regex& r = (i % 2) ? re : copy;
                const auto m = r.search(line);
                if (!m || m->group("x") != std::to_string(i) || m->group("y") != std::to_string(t)) ++bad;
                if (!r.fullmatch("1;2;x") || r.match("x1;2;x")) ++bad;  // anchored forms from all threads
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(RegexSubject, InvalidUtf8NeverMatchesButDoesNotThrow) {
    const Regex re(R"(\d+)");
    const auto m = re.search("\xff\xfe 42 \xc3");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(), "42");
    EXPECT_EQ(m->span(), std::make_pair(3L, 5L));  // each damaged byte counts as one position
}

}  // namespace
}  // namespace corvel
