// The row shapes the trade walks read, the quantity they type for "all", and the shard market's
// passes over scripted rows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/regex.h"
#include "items/npc_menu.h"

namespace corvel::testing {
namespace {

namespace nm = items::npc_menu;

TEST(TradeRows, BuyerRowsAreWholeLinesWithTheirCount) {
    struct Case {
        const char* line;
        std::optional<long long> count;
        const char* name;
    };
    const Case cases[] = {
        {"12 Carp;Unit price 30 arnebia", 12, "Carp"},
        {"3 Golden Bass; unit PRICE 45 Arnebia", 3, "Golden Bass"},
        {"7 Arnebia Root;Unit  price 5   arnebia", 7, "Arnebia Root"},
        {"12 Carp;Unit price 30 arnebia;cannot be sold", std::nullopt, ""},  // more after the price
        {"You sold 12 Carp for 360 arnebia", std::nullopt, ""},
        {"Carp;Unit price 30 arnebia", std::nullopt, ""},
        {"99999999999999999999 Carp;Unit price 30 arnebia", std::nullopt, ""},  // no count fits
    };
    for (const Case& c : cases) {
        const auto row = nm::buyer_row(c.line);
        ASSERT_EQ(row.has_value(), c.count.has_value()) << c.line;
        if (row) {
            EXPECT_EQ(row->count, *c.count) << c.line;
            EXPECT_EQ(row->name, c.name) << c.line;
        }
    }
}

TEST(TradeRows, GemAndShardRowsTellTheirCountsApart) {
    struct Case {
        const char* line;
        std::optional<long long> gem_level, gem_count, shards;
    };
    const Case cases[] = {
        {"Level 2 Ruby 5", 2, 5, std::nullopt},
        {"level 10 Tiger Eye Stone 3", 10, 3, std::nullopt},
        {"Level 1 Ruby Shard7", std::nullopt, std::nullopt, 7},
        // A blank before the count makes it a gem row of "Ruby Shard", never a shard row.
        {"Level 1 Ruby Shard 7", 1, 7, std::nullopt},
        {"Level 1 Blond Jade Shard12", std::nullopt, std::nullopt, 12},
        {"Level 2 Ruby", std::nullopt, std::nullopt, std::nullopt},
        {"You have no gems available for synthesizing", std::nullopt, std::nullopt, std::nullopt},
        {"Synthesize 3 Level 2 Ruby into 1 Level 3 Ruby for 200 arnebia", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto gem = nm::gem_row(c.line);
        ASSERT_EQ(gem.has_value(), c.gem_level.has_value()) << c.line;
        if (gem) {
            EXPECT_EQ((std::vector<long long>{gem->level, gem->count}), (std::vector<long long>{*c.gem_level, *c.gem_count}))
                << c.line;
        }
        EXPECT_EQ(nm::shard_row_count(c.line), c.shards) << c.line;
    }
}

TEST(TradeRows, EquipmentRowsGiveBothLevelsUnlessWornAndTheCrystalLineEndsTheWalk) {
    struct Case {
        const char* line;
        std::optional<long long> to;
        bool worn, out_of_crystals;
    };
    const Case cases[] = {
        {"Iron Sword;Enhancement level increased from 4 to 5;costs 300 arnebia", 5, false, false},
        {"enhancement LEVEL increased from 12 to 13", 13, false, false},
        {"Iron Helm;the equipment you are wearing cannot be enhanced", std::nullopt, true, false},
        {"The equipment you are wearing cannot be enhanced; Enhancement level increased from 4 to 5", std::nullopt,
         true, false},
        {"lack of Level 3 Enhance Crystal", std::nullopt, false, true},
        {"You lack of Level 3 Enhance Crystal", std::nullopt, false, false},  // must begin the line
        {"start forging", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const auto row = nm::equipment_row(c.line);
        EXPECT_EQ(row ? std::optional<long long>(row->to) : std::nullopt, c.to) << c.line;
        EXPECT_EQ(nm::is_worn_equipment(c.line), c.worn) << c.line;
        EXPECT_EQ(nm::is_out_of_crystals(c.line), c.out_of_crystals) << c.line;
    }
    EXPECT_EQ(nm::equipment_row("from 4 to 5 Enhancement level increased from 4 to 5")->from, 4);
}

TEST(TradeRows, AnyQuantityBelowOneMeansAllOfIt) {
    const std::pair<long long, const char*> cases[] = {{0, "9999"}, {-3, "9999"}, {25, "25"}, {1, "1"}, {12000, "12000"}};
    for (const auto& [qty, text] : cases) EXPECT_EQ(nm::quantity_text(qty), text) << qty;
}

TEST(TradeRows, NamesAreMatchedLiterallyIgnoringCase) {
    EXPECT_TRUE(nm::mentions("Large Red Potion: 40", "red potion"));
    EXPECT_FALSE(nm::mentions("Large Red Potion: 40", "red.potion"));
    const std::string row = "Elixir [Rare]+1: 3";
    EXPECT_TRUE(Regex(nm::literal("elixir [rare]+1"), Regex::IGNORECASE).search(row));
    EXPECT_FALSE(Regex(nm::literal("Elixir [Rare]+"), Regex::IGNORECASE).search("Elixir R+1"));
}

// The rows a walk hears, step by step, and where it stops (-1: not within the rows given).
TEST(TradeRows, TheShardMarketStopsAfterAPassWithoutASale) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<int> sold_at;  // steps whose row was sold
        int stops_at;
    };
    const Case cases[] = {
        {"one row with nothing wanted ends at the second step", {"Welcome", "Welcome"}, {}, 1},
        {"a list comes round without a sale", {"Welcome", "A", "B", "Welcome"}, {}, 3},
        // After the sale at A the pass is measured from B, so the old first row ends nothing.
        {"a sale starts the pass afresh from the next row", {"Welcome", "A", "B", "Welcome", "B", "Welcome", "B"},
         {1}, 6},
        {"a pass with a sale is followed by a full pass", {"Welcome", "A", "Welcome", "A", "Welcome", "A", "Welcome"},
         {1}, 6},
        {"two sales in a pass still need one quiet pass", {"W", "A", "B", "W", "A", "W", "A", "W"}, {1, 2}, 7},
        {"a later repeat of a row that is not the first goes on", {"Welcome", "A", "A", "B"}, {}, -1},
    };
    for (const Case& c : cases) {
        nm::SalePasses passes;
        int stopped = -1;
        for (int i = 0; i < int(c.rows.size()); ++i) {
            if (!passes.go_on(c.rows[i])) {
                stopped = i;
                break;
            }
            for (int s : c.sold_at)
                if (s == i) passes.sold();
        }
        EXPECT_EQ(stopped, c.stops_at) << c.what;
    }
}

}  // namespace
}  // namespace corvel::testing
