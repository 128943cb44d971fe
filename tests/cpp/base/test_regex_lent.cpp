// A match lent to a callback (Regex::search_lent) reads as the match of search() does, and every copy
// of it kept past the call holds its own subject and pattern: the caller reuses both right after.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/regex.h"

namespace corvel {
namespace {

TEST(RegexLent, ReadsAsTheMatchOfSearch) {
    struct Case {
        const char* pattern;
        unsigned flags;
        std::string subject;
    };
    const Case cases[] = {
        {R"((?P<x>\d+);(?P<y>\d+)$)", Regex::NONE, "Brightwater;152;98"},
        {"about to damage$", Regex::IGNORECASE, "Iron Sword ABOUT TO DAMAGE"},
        {"(a)|(b)", Regex::NONE, "xb"},  // a group that took no part
        // more groups than a match keeps in place, and positions in code points
        {R"((\w)(\w)(\w)(\w)(\w)(\w)(\w)(\w))", Regex::NONE, "a Brightw\xc3\xa4ter"},
    };
    for (const Case& c : cases) {
        const Regex re(c.pattern, c.flags);
        const auto expected = re.search(c.subject);
        ASSERT_TRUE(expected) << c.pattern;
        int calls = 0;
        const bool found = re.search_lent(c.subject, [&](const RegexMatch& m) {
            ++calls;
            EXPECT_EQ(&m.string(), &c.subject) << "the caller's subject, not a copy";
            EXPECT_EQ(&m.re(), &re);
            EXPECT_EQ(m.groups(), expected->groups()) << c.pattern;
            EXPECT_EQ(m.groupdict(), expected->groupdict()) << c.pattern;
            for (int g = 0; g <= m.group_count(); ++g) EXPECT_EQ(m.span(g), expected->span(g)) << c.pattern << " " << g;
        });
        EXPECT_TRUE(found) << c.pattern;
        EXPECT_EQ(calls, 1) << c.pattern;
    }
    const Regex re("x");
    EXPECT_FALSE(re.search_lent("abc", [](const RegexMatch&) { ADD_FAILURE() << "no match, no call"; }));
}

TEST(RegexLent, ACopyKeptPastTheCallHoldsItsOwnSubjectAndPattern) {
    const char* pattern = R"(^(?P<who>\w+) hits you for (?P<hp>\d+)$)";
    auto re = std::make_shared<const Regex>(pattern);
    std::string line = "Wolf hits you for 12";
    std::optional<RegexMatch> constructed;
    std::optional<RegexMatch> assigned = Regex("y").search("y");
    std::vector<RegexMatch> pushed;
    std::optional<RegexMatch> moved;
    std::optional<RegexMatch> move_assigned = Regex("z").search("z");
    ASSERT_TRUE(re->search_lent(line, [&](const RegexMatch& m) {
        constructed.emplace(m);
        *assigned = m;
        pushed.push_back(m);
        RegexMatch copy = m;
        moved.emplace(std::move(copy));
        RegexMatch other = m;
        *move_assigned = std::move(other);
    }));
    line.assign(line.size(), '#');  // the caller refills its buffer
    re.reset();                     // and lets the pattern go
    ASSERT_FALSE(pushed.empty());
    for (const RegexMatch* m : {&*constructed, &*assigned, &pushed[0], &*moved, &*move_assigned}) {
        EXPECT_EQ(m->string(), "Wolf hits you for 12");
        EXPECT_EQ(m->group("who") + "/" + m->group("hp"), "Wolf/12");
        EXPECT_EQ(m->start(2), 18);
        EXPECT_EQ(m->re().pattern(), pattern);
    }
}

}  // namespace
}  // namespace corvel
