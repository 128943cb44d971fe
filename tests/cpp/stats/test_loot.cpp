// Item rows heard in the game's speech: gold is summed, a valuable item counts one pickup whatever its
// number, consumables count nothing, other rows are remembered; value_summary renders the earnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/speech.h"
#include "stats/record_state.h"
#include "stats/stats.h"

namespace corvel::testing {

namespace {

struct StatsLoot : ::testing::Test {
    void SetUp() override {
        saved_ = speech::handlers();
        speech::replace_handlers({});
        stats::detail::forget_record();
        ASSERT_EQ(stats::detail::register_item_rows(), stats::ITEM_ROW_PATTERN);
    }
    void TearDown() override {
        speech::replace_handlers(saved_);
        stats::detail::forget_record();
    }
    static std::vector<std::pair<std::string, long long>> counts(const std::optional<stats::OrderedCounts>& c) {
        return c ? c->items() : std::vector<std::pair<std::string, long long>>{};
    }
    std::vector<speech::SpeechHandler> saved_;
};

TEST_F(StatsLoot, ItemRowsHeardAreSortedIntoGoldDropsAndUnknownItems) {
    using Counts = std::vector<std::pair<std::string, long long>>;
    struct Case {
        const char* line;
        std::optional<long long> gold;
        Counts drops;
        Counts unknown;
    } cases[] = {
        {"1,125 Gold Coin", 1125, {}, {}},
        {"  7 GOLD COIN  ", 7, {}, {}},
        {"80 Large Red Potion", std::nullopt, {}, {}},
        {"3 Arnebia", std::nullopt, {{"arnebia", 1}}, {}},
        {"2 Level 1 Ruby Shard", std::nullopt, {{"level 1 ruby shard", 1}}, {}},
        {"2 Gold Coins", std::nullopt, {}, {{"gold coins", 1}}},
        {"4 Wolf's Fang", std::nullopt, {}, {{"wolf's fang", 1}}},
        // Not item rows: too short, too long, a name that begins with a digit, a decimal quantity, words
        // before the number.
        {"5 Ab", std::nullopt, {}, {}},
        {"5 Abcdefghijklmnopqrstuvwxyzabcdefghijklmnop", std::nullopt, {}, {}},
        {"5 2nd Gold Coin", std::nullopt, {}, {}},
        {"1.5 Gold Coin", std::nullopt, {}, {}},
        {"You got 5 Gold Coin", std::nullopt, {}, {}},
        // A quantity beyond 64 bits is a failed row, not a wrapped one.
        {"99999999999999999999 Gold Coin", std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        stats::reset();
        speech::dispatch(c.line);
        const auto r = stats::record();
        EXPECT_EQ(r->gold, c.gold) << c.line;
        EXPECT_EQ(counts(r->drops), c.drops) << c.line;
        EXPECT_EQ(counts(r->unknown_items), c.unknown) << c.line;
    }
}

TEST_F(StatsLoot, RowsHeardBeforeTheRecordIsStartedAreNotCounted) {
    speech::dispatch("1,125 Gold Coin");
    speech::dispatch("3 Arnebia");
    EXPECT_FALSE(stats::record().has_value());
}

TEST_F(StatsLoot, GoldRowsAddUpAndNotesNeverSubtractOrCountLessThanOne) {
    stats::reset();
    for (const char* row : {"1125 Gold Coin", "1,106 Gold Coin", "1224 Gold Coin", "990 gold coin"})
        speech::dispatch(row);
    stats::note_gold(-50);
    stats::note_drop("Primary Focus", 0);
    stats::note_drop("primary focus ", -3);
    stats::note_drop("PRIMARY FOCUS", 5);
    const auto r = stats::record();
    EXPECT_EQ(r->gold, 4445);
    EXPECT_EQ(counts(r->drops), (std::vector<std::pair<std::string, long long>>{{"primary focus", 7}}));
}

TEST_F(StatsLoot, ClassifyLooksAtTheTrimmedLowerCaseName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Arnebia", "loot"},          {"  weapon enhance crystal shard ", "loot"},
        {"Pet Rice Roll", "consumable"}, {"plasma", "consumable"},
        {"Gold Coin", "unknown"},     {"", "unknown"},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(stats::classify_item_row(name), kind) << name;
}

TEST_F(StatsLoot, ValueSummaryNamesGoldAndTheTopThreeDropsInOrderOfFirstPickupOnTies) {
    struct Pickup {
        const char* name;
        int times;
    };
    struct Case {
        const char* name;
        long long gold;
        std::vector<Pickup> pickups;  // in order of first pickup
        const char* summary;
    } cases[] = {
        {"the measured run", 4445, {{"arnebia", 4}, {"level 1 ruby shard", 2}, {"primary focus", 1}, {"large toolbox", 1}},
         "4445 gold | 8 drops (arnebia x4, level 1 ruby shard x2, primary focus x1)"},
        {"gold only", 1125, {}, "1125 gold"},
        {"drops only", 0, {{"arnebia", 1}}, "1 drops (arnebia x1)"},
        {"ties keep the order of first pickup", 0, {{"plasma shard", 2}, {"arnebia", 3}, {"large toolbox", 2}, {"primary focus", 2}},
         "9 drops (arnebia x3, plasma shard x2, large toolbox x2)"},
        {"nothing banked", 0, {}, ""},
    };
    for (const auto& c : cases) {
        stats::reset();
        if (c.gold) stats::note_gold(c.gold);
        for (const auto& p : c.pickups)
            for (int i = 0; i < p.times; ++i) stats::note_drop(p.name);
        EXPECT_EQ(stats::value_summary(), c.summary) << c.name;
    }
}

TEST_F(StatsLoot, ConsumablesAndUnknownRowsAloneLeaveTheSummaryEmpty) {
    stats::reset();
    speech::dispatch("80 Large Red Potion");
    speech::dispatch("2 Gold Coins");
    EXPECT_EQ(stats::value_summary(), "");
    EXPECT_EQ(counts(stats::record()->unknown_items), (std::vector<std::pair<std::string, long long>>{{"gold coins", 1}}));
}

}  // namespace

}  // namespace corvel::testing
