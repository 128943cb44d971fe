// The service-word test: its quick scan must answer exactly as the case-insensitive expression does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "npc_atlas/keyword_match.h"
#include "npc_atlas/npc_atlas.h"

namespace corvel::testing {
namespace {

using npc_atlas::detail::KeywordMatch;

TEST(NpcKeywordMatch, AnswersAsTheExpressionForEveryKindOfName) {
    const std::vector<std::string> patterns = {
        std::string(npc_atlas::DEFAULT_KEYWORDS), "magnus|HILDA", "potion merchant|ab", "x.y|storage", "gr(o)cer",
        "a|bb"};
    const std::vector<std::string> names = {
        "Grocer", "old GROCER hanne", "Shard Broker", "Potion  Merchant", "potion merchant", "Merchan",
        "Wanderer57 the Bold", "Apothecary", "the apothecar", "STOREHOUSE", "Hilda", "xxy", "x.y",
        "Envoy", "envo", "", "g", "\u212aing Magnus", "Bro\u212aer", "Sto\u017fage", "Gr\u00fcn Grocer", "\u00e9nvoy",
        "Warehouse Keeper", "ab", "bb", "Bab"};
    for (const auto& p : patterns) {
        const KeywordMatch kw(p);
        for (const auto& n : names)
            EXPECT_EQ(kw.found(n), kw.regex().search(n).has_value()) << p << " / " << n;
    }
}

TEST(NpcKeywordMatch, RandomNamesAgreeWithTheExpression) {
    const KeywordMatch kw{std::string(npc_atlas::DEFAULT_KEYWORDS)};
    std::mt19937 rng(7);
    const std::string letters = "groceRBKEnvoyapthsuwmi ";
    for (int i = 0; i < 5000; ++i) {
        std::string name;
        const int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k) name += letters[rng() % letters.size()];
        ASSERT_EQ(kw.found(name), kw.regex().search(name).has_value()) << name;
    }
}

TEST(NpcKeywordMatch, StripNameTrimsLikePython) {
    std::string storage;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Grocer \t", "Grocer"}, {"\u00a0Grocer\u2003", "Grocer"}, {"\x1c" "Envoy\x1f", "Envoy"},
        {"Gr\u00fcn", "Gr\u00fcn"}, {" \u00e9 ", "\u00e9"}, {"   ", ""}};
    for (const auto& [raw, stripped] : cases) EXPECT_EQ(npc_atlas::detail::strip_name(raw, storage), stripped) << raw;
}

}  // namespace
}  // namespace corvel::testing
