// The restock plan's decisions: only evidence triggers, top-ups ride along, holds and caps, the
// item rule's arithmetic and its stock repair; the repair tool's name and the grocer thresholds.
#include <string>
#include <utility>
#include <vector>

#include "../config/fresh_settings.h"
#include "restock_fixture.h"

namespace corvel::testing {
namespace {

using restock::PlanCounts;
using restock::RestockPlanItem;
using PlanSettings = std::vector<std::pair<const char*, const char*>>;
using PlanList = std::vector<RestockPlanItem>;

const char* kRed = "Large Red Potion";
const char* kBlue = "Large Blue Potion";

class RestockPlan : public RestockTest {
protected:
    PlanList plan(const PlanSettings& settings, const PlanCounts& counts) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : settings) config::set(k, std::string(v));
        return restock::restock_plan(counts);
    }
};

TEST_F(RestockPlan, EdgeCases) {
    struct Case {
        const char* what;
        PlanSettings settings;
        PlanCounts counts;
        std::vector<const char*> needs;
        PlanList want;
    };
    const PlanSettings pet = {{"enable_pet", "true"}, {"pet_name", "Frost"}};
    const Case cases[] = {
        {"unknown counts never trigger", {}, {{"hp", -1}, {"mp", -1}, {"pet_hp", -1}, {"pet_mp", -1}}, {}, {}},
        {"a slot missing from the counts is unknown", {}, {}, {}, {}},
        {"hp below its minimum, mp topped up",
         {},
         {{"hp", 10}, {"mp", 150}},
         {},
         {{"hp", kRed, "pharmacy", 190, 10}, {"mp", kBlue, "pharmacy", 50, 150}}},
        {"a shortfall below the top-up minimum does not ride along", {}, {{"hp", 10}, {"mp", 190}}, {},
         {{"hp", kRed, "pharmacy", 190, 10}}},
        {"an unknown count never rides along", {}, {{"hp", 10}, {"mp", -1}}, {}, {{"hp", kRed, "pharmacy", 190, 10}}},
        {"a healer has no hp entry", {{"healer", "true"}}, {{"hp", 0}, {"mp", 39}}, {},
         {{"mp", kBlue, "pharmacy", 161, 39}}},
        {"min 0 and stock 0: never triggers",
         {{"restock_mp_min", "0"}, {"restock_mp_stock", "0"}},
         {{"mp", 0}},
         {},
         {}},
        {"min 0 and stock 0: none bought, the file asks for none",
         {{"restock_mp_min", "0"}, {"restock_mp_stock", "0"}},
         {{"hp", 1}, {"mp", 0}},
         {},
         {{"hp", kRed, "pharmacy", 199, 1}}},
        {"stock 20 tops up from a shortfall of 10", {{"restock_mp_stock", "20"}, {"restock_mp_min", "5"}},
         {{"hp", 1}, {"mp", 10}}, {}, {{"hp", kRed, "pharmacy", 199, 1}, {"mp", kBlue, "pharmacy", 10, 10}}},
        {"stock 20 does not top up a shortfall of 9", {{"restock_mp_stock", "20"}, {"restock_mp_min", "5"}},
         {{"hp", 1}, {"mp", 11}}, {}, {{"hp", kRed, "pharmacy", 199, 1}}},
        {"a stock below the minimum swaps the two, never ordering more than either", {{"restock_hp_stock", "30"}},
         {{"hp", 10}}, {}, {{"hp", kRed, "pharmacy", 30, 10}}},
        {"a minimum above the stock: shops below the stock, buys up to the minimum",
         {{"restock_hp_min", "80"}, {"restock_hp_stock", "50"}}, {{"hp", 49}}, {}, {{"hp", kRed, "pharmacy", 31, 49}}},
        {"a minimum above the stock: no trip at the stock", {{"restock_hp_min", "80"}, {"restock_hp_stock", "50"}},
         {{"hp", 50}}, {}, {}},
        {"a stock below 0 buys none", {{"restock_hp_stock", "-5"}}, {{"hp", 0}}, {}, {}},
        {"the pharmacy on hold: rolls requested still go, potion top-ups ride along",
         {{"enable_pet", "true"}, {"pet_name", "Frost"}, {"pharmacy_hold", "on"}},
         {{"hp", 100}, {"mp", 5}, {"pet_hp", -1}, {"pet_mp", 200}, {"rice_roll", 3}},
         {"rolls"},
         {{"rice_roll", "Pet Rice Roll", "grocer", 197, 3},
          {"hp", kRed, "pharmacy", 100, 100},
          {"mp", kBlue, "pharmacy", 195, 5}}},
        {"pliers requested with the repair count unknown", {{"enable_repair", "2"}}, {{"repair", -1}}, {"pliers"},
         {{"repair", "Large Plier", "grocer", 200, -1}}},
        {"pliers requested and none left with repair off", {}, {{"hp", 10}, {"repair", 0}}, {"pliers"},
         {{"hp", kRed, "pharmacy", 190, 10}}},
        {"rolls requested with the pet off", {}, {{"rice_roll", 0}}, {"rolls"}, {}},
        {"an unknown request word does nothing", {}, {}, {"candles"}, {}},
        {"the pet potion named as the red one keeps one entry, the first slot's",
         {{"enable_pet", "true"}, {"pet_name", "Frost"}, {"pet_heal_item", "LARGE red potion"}},
         {{"hp", 10}, {"pet_hp", 10}},
         {},
         {{"hp", kRed, "pharmacy", 190, 10}}},
        {"grocer items never ride along", pet, {{"hp", 10}, {"rice_roll", 100}, {"repair", 100}}, {},
         {{"hp", kRed, "pharmacy", 190, 10}}},
        {"a restock slot switched off", {{"restock_hp", "false"}}, {{"hp", 10}}, {}, {}},
    };
    for (const Case& c : cases) {
        items::detail::reset_all();
        restock::reset_restock_state();
        PlanSettings settings;
        bool hold = false;
        for (const auto& kv : c.settings) {
            if (std::string(kv.first) == "pharmacy_hold") hold = true;
            else settings.push_back(kv);
        }
        if (hold) items::note_pharmacy_unreachable();
        std::vector<std::string> needs(c.needs.begin(), c.needs.end());
        restock::request_grocer_restock(needs);
        EXPECT_EQ(plan(settings, c.counts), c.want) << c.what;
    }
}

TEST_F(RestockPlan, CapsStopOnlyTheTriggerAndAcquiredUnitsAreSubtracted) {
    items::note_bag_capped({"Large Blue Potion"});
    EXPECT_EQ(plan({}, {{"mp", 5}}), PlanList{}) << "a capped item starts no trip";
    EXPECT_EQ(plan({}, {{"hp", 10}, {"mp", 5}}),
              (PlanList{{"hp", kRed, "pharmacy", 190, 10}, {"mp", kBlue, "pharmacy", 195, 5}}))
        << "but rides along once another item triggers";

    items::detail::reset_all();
    restock::request_grocer_restock({"pliers"});
    items::note_bag_capped({"large plier"});
    EXPECT_EQ(plan({}, {}), PlanList{});

    items::detail::reset_all();
    restock::forget_grocer_need("pliers");
    restock::note_acquired("LARGE RED POTION", 190);
    EXPECT_EQ(plan({}, {{"hp", 10}}), PlanList{}) << "want 200 - 10 - 190 is 0";
    restock::forget_acquired();
    EXPECT_EQ(plan({}, {{"hp", 10}}).size(), 1u);
}

TEST_F(RestockPlan, AbsentPlasmaMakesNoTripButIsCollectedOnTheNext) {
    const PlanSettings plasma = {{"emergency_heal_key", "7"}, {"restock_plasma", "true"}};
    health::note_bag_counts({{"plasma", 12}});
    items::note_storage_absent(" plasma ");
    EXPECT_EQ(plan(plasma, {}), PlanList{});
    EXPECT_EQ(plan(plasma, {}), PlanList{});
    EXPECT_EQ(logged_count("restock", "Plasma: the storehouse has none"), 1) << "once per ten minutes";
    EXPECT_EQ(plan(plasma, {{"mp", 5}}),
              (PlanList{{"mp", kBlue, "pharmacy", 195, 5}, {"plasma", "Plasma", "storage", 188, 12}}));
    items::forget_storage_absent();
    EXPECT_EQ(plan(plasma, {{"plasma", 3}}), (PlanList{{"plasma", "Plasma", "storage", 197, 3}}));
    EXPECT_EQ(plan({{"emergency_heal_key", "7"}}, {{"plasma", 3}}), PlanList{}) << "restock_plasma is off by default";
}

TEST_F(RestockPlan, TheStockRepairIsLoggedAtMostOnceAnHour) {
    const char* line = "restock_hp_min 40 is above restock_hp_stock 30; the bot shops below 30 and buys up to 40.";
    plan({{"restock_hp_stock", "30"}}, {{"hp", 10}});
    clock_->advance(1800.0);
    plan({{"restock_hp_stock", "30"}}, {{"hp", 10}});
    EXPECT_EQ(logged_count("restock", line), 1);
    clock_->advance(1801.0);
    plan({{"restock_hp_stock", "30"}}, {{"hp", 10}});
    EXPECT_EQ(logged_count("restock", "restock_hp_min 40 is above"), 2);
}

TEST_F(RestockPlan, RequestsAreKeptAsGivenUntilTheResetAndTheResetClearsTheTripMemory) {
    restock::request_grocer_restock({"rolls", " Pliers"});
    EXPECT_EQ(restock::grocer_needs(), (std::set<std::string>{" Pliers", "rolls"}));
    items::note_bag_capped({"x"});
    items::note_storage_absent("y");
    restock::note_acquired("z", 4);
    restock::reset_restock_state();
    EXPECT_TRUE(restock::grocer_needs().empty());
    EXPECT_TRUE(items::bag_capped_names().empty());
    EXPECT_TRUE(items::storage_absent_names().empty());
    EXPECT_EQ(restock::acquired_this_trip("Z"), 0);
}

TEST_F(RestockPlan, RepairToolNames) {
    struct Case {
        std::optional<long long> mode, level;
        const char* want;
    };
    const Case cases[] = {{2, 69, "Small Plier"}, {1, 70, "Large Toolbox"}, {2, 89, "Large Plier"},
                          {2, 90, "Alloy Plier"}, {1, 120, "Alloy Toolbox"}, {0, 50, ""}, {3, 80, ""}};
    for (const Case& c : cases) EXPECT_EQ(restock::repair_item_name(c.mode, c.level), c.want) << *c.mode << "/" << *c.level;

    config::set("enable_repair", std::string("1"));
    config::set("char_level", std::string("95"));
    EXPECT_EQ(restock::repair_item_name(), "Alloy Toolbox") << "both from the settings";
}

TEST_F(RestockPlan, TheRepairItemPrefersAnExplicitName) {
    struct Case {
        PlanSettings settings;
        const char* want;
    };
    const Case cases[] = {
        {{{"repair_item", "AUTO"}}, "Large Plier"},
        {{}, "Large Plier"},
        {{{"repair_item", "  Iron Pliers "}}, "Iron Pliers"},
        {{{"repair_item", "auto"}, {"enable_repair", "2"}, {"char_level", "60"}}, "Small Plier"},
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        EXPECT_EQ(restock::repair_item(), c.want);
    }
}

TEST_F(RestockPlan, GrocerThresholdsFallBackToTheOlderKeys) {
    struct Case {
        PlanSettings settings;
        const char* slot;
        long long dflt, want;
    };
    const Case cases[] = {
        {{{"rice_roll_min", "3"}}, "rice_roll", 5, 3},
        {{{"restock_rice_roll_min", "0"}, {"rice_roll_min", "3"}}, "rice_roll", 5, 0},
        {{}, "rice_roll", 5, 5},
        {{{"repair_item_min", "2"}}, "repair", 1, 2},
        {{{"restock_repair_min", "4"}}, "repair", 1, 4},
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        EXPECT_EQ(restock::low_stock_min(c.slot, c.dflt), c.want) << c.slot;
    }
}

}  // namespace
}  // namespace corvel::testing
