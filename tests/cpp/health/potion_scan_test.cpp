// The potion scan's walk: rows read from the speech history between presses, foreign lines in the
// same window, the lap and end rules, repeated piles, restricted piles, the extras, the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../config/fresh_settings.h"
#include "health/hooks.h"
#include "actions/coordination.h"
#include "health/hooks.h"
#include "health/potion_gate.h"
#include "health/potion_scan.h"
#include "health_fixture.h"
#include "speech/dispatch.h"
#include "shared_state/errands.h"
#include "actions/bag_tabs.h"
#include "actions/fusion.h"

namespace corvel::testing {
namespace {

// What the game says after each Down press: one window of lines per press (the last window repeats
// past the end of the list).
using Windows = std::vector<std::vector<std::string>>;

class PotionScan : public PotionStockTest {
protected:
    void SetUp() override {
        PotionStockTest::SetUp();
        speech::detail::forget_history();
        seams_.install(clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        seams_.install(actions::nav_to_potions_food_hook(), [this](double) { return nav_ok_; });
        seams_.install(actions::nav_to_items_tab_hook(), [this](double) { return fallback_ok_; });
        seams_.install(keyboard::keypress_hook(), [this](std::string_view key, const std::optional<std::string>&,
                                                         std::optional<double>, std::optional<double>) {
            if (key != "down") return;
            ++downs_;
            clock_->advance(0.01);  // the game answers after the press
            if (windows_.empty()) return;
            const auto& w = windows_[std::min(downs_ - 1, windows_.size() - 1)];
            for (const auto& line : w) speech::inject(line);
        });
    }
    void TearDown() override {
        speech::detail::forget_history();
        PotionStockTest::TearDown();
    }
    static health::BagItemCounts stored() {
        auto& s = health::detail::state();
        std::lock_guard g(shared_state::info_lock);
        return {{"hp", s.hp_potions_available},    {"mp", s.mp_potions_available},
                {"pet_hp", s.pet_hp_potions_available}, {"pet_mp", s.pet_mp_potions_available},
                {"rice_roll", s.rice_roll_available}, {"repair", s.repair_available},
                {"plasma", s.plasma_available}};
    }
    Windows windows_;
    std::size_t downs_ = 0;
    bool nav_ok_ = true, fallback_ok_ = true;
};

const health::BagItemCounts kStart{{"hp", 0},         {"mp", 0},      {"pet_hp", 0},  {"pet_mp", 0},
                                   {"rice_roll", -1}, {"repair", -1}, {"plasma", -1}};

TEST_F(PotionScan, TheWalkAddsEveryDistinctPileOnce) {
    struct Case {
        const char* what;
        Windows windows;
        std::vector<std::pair<const char*, const char*>> settings;
        health::BagItemCounts result;
        std::size_t downs;
    };
    const Case cases[] = {
        {"two piles of one potion add up; the lap ends the walk",
         {{"31 Large Red Potion (restricted)"}, {"Large Red Potion: 20"}, {"Large Blue Potion: 15"},
          {"31 Large Red Potion (restricted)", "7 Pet Large Red Potion"}},
         {},
         {{"hp", 51}, {"mp", 15}, {"pet_hp", 0}, {"pet_mp", 0}, {"rice_roll", -1}, {"repair", -1}, {"plasma", -1}},
         4},
        {"stat replies, positions and storage rows between rows hide nothing",
         {{"71818; 71818", "Large Red Potion: 20", "tulip square;Tulip City;345;160;Tuneful Wetland"},
          {"34; 200 Large Blue Potion", "12 Pet Rice Roll", "0;87.0;97.4"},
          {"Large Red Potion: 20"}},
         {},
         {{"hp", 20}, {"mp", 0}, {"pet_hp", 0}, {"pet_mp", 0}, {"rice_roll", 12}, {"repair", -1}, {"plasma", -1}},
         3},
        {"the same pile twice is the cursor passing again; five silent steps end the walk",
         {{"9 Plasma"}, {"Large Red Potion: 20"}, {"Large Red Potion: 20", "Large Red Potion: 20"}, {}},
         {{"emergency_heal_key", "0"}},
         {{"hp", 20}, {"mp", 0}, {"pet_hp", 0}, {"pet_mp", 0}, {"rice_roll", -1}, {"repair", -1}, {"plasma", 9}},
         3 + health::SCAN_EMPTY_STEPS},
        {"restricted piles stay out of the usable stock when personal banks are ignored",
         {{"31 Large Red Potion (restricted)"}, {"Large Red Potion: 20"}, {"31 Large Red Potion (restricted)"}},
         {{"ignore_personal_banks", "true"}},
         {{"hp", 20}, {"mp", 0}, {"pet_hp", 0}, {"pet_mp", 0}, {"rice_roll", -1}, {"repair", -1}, {"plasma", -1}},
         3},
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        set_all(-1);
        {
            std::lock_guard g(shared_state::info_lock);
            health::detail::state().repair_available = 4;  // published by a binding walk
        }
        windows_ = c.windows;
        downs_ = 0;
        EXPECT_EQ(health::scan_potions(), c.result) << c.what;
        EXPECT_EQ(downs_, c.downs) << c.what;
        auto want = c.result;
        want["repair"] = 4;  // a walk that never met the repair tool leaves its count alone
        EXPECT_EQ(stored(), want) << c.what;
        EXPECT_FALSE(shared_state::pause_background.is_set()) << c.what;
    }
    EXPECT_EQ(lines_starting("[health] scan_potions: HP=20, MP=0, PetHP=0, PetMP=0, RiceRoll=12, Repair=?, Plasma=?"), 1);
}

TEST_F(PotionScan, ADrinkDuringTheWalkIsNoPile) {
    // The heal decision drinks inside the menu pause; the game names the stack left between rows.
    // The drink comes from the pile read first: the lap ends on its row, now one smaller.
    windows_ = {{"Large Red Potion: 20"}, {"19 Large Red Potion", "Large Blue Potion: 15"}, {"Large Red Potion: 19"}};
    auto announce = speech::add_handler(health::potion_announce_regex(), health::on_potion_announce);
    auto drink = keyboard::keypress_hook().install([this](std::string_view key, const std::optional<std::string>&,
                                                          std::optional<double>, std::optional<double>) {
        if (key != "down") return;
        ++downs_;
        clock_->advance(0.01);
        if (downs_ == 2) {
            health::note_potion_key_down("hp");
            health::note_potion_press("hp", 20);
        }
        for (const auto& line : windows_[std::min(downs_ - 1, windows_.size() - 1)]) speech::inject(line);
    });
    const auto result = health::scan_potions();
    speech::remove_handler(*announce);
    EXPECT_EQ(result.at("hp"), 19);  // what the bag holds after the drink
    EXPECT_EQ(result.at("mp"), 15);
    EXPECT_EQ(downs_, 3u);
}

TEST_F(PotionScan, APressTheGameIgnoredHidesNoPile) {
    // The heal decision presses red inside the walk and the game says nothing (the shared cooldown
    // still runs): the rows read just after the press are the bag's own.
    struct Case {
        const char* what;
        Windows windows;
        std::size_t press_at;  // the Down press before which the red key goes down
        long long hp;
    };
    const Case cases[] = {
        {"a bag of 31 and 20 red",
         {{"31 Large Red Potion (restricted)"}, {"20 Large Red Potion"}, {}}, 1, 51},
        {"a single pile of 31 after another row", {{"12 Pet Rice Roll"}, {"31 Large Red Potion"}, {}}, 2, 31},
        {"a single pile of 31 read first", {{"31 Large Red Potion"}, {}}, 1, 31},
        {"the same pile read again right after the press", {{"31 Large Red Potion"}, {"31 Large Red Potion"}}, 2, 31},
    };
    auto announce = speech::add_handler(health::potion_announce_regex(), health::on_potion_announce);
    for (const Case& c : cases) {
        health::reset_run_counters();
        set_all(-1);
        windows_ = c.windows;
        downs_ = 0;
        auto press = keyboard::keypress_hook().install([this, &c](std::string_view key, const std::optional<std::string>&,
                                                                 std::optional<double>, std::optional<double>) {
            if (key != "down") return;
            ++downs_;
            if (downs_ == c.press_at) {
                health::note_potion_key_down("hp");
                health::note_potion_press("hp", -1);
            }
            clock_->advance(0.01);
            for (const auto& line : windows_[std::min(downs_ - 1, windows_.size() - 1)]) speech::inject(line);
        });
        EXPECT_EQ(health::scan_potions().at("hp"), c.hp) << c.what;
        EXPECT_EQ(stored().at("hp"), c.hp) << c.what;
    }
    speech::remove_handler(*announce);
}

TEST_F(PotionScan, ADrinkFromEitherPileIsNoPile) {
    // Two piles of red; the drink comes from the one read first and answers between later rows.
    windows_ = {{"31 Large Red Potion (restricted)"},
                {"Large Red Potion: 20"},
                {"30 Large Red Potion (restricted)", "Large Blue Potion: 15"},
                {"30 Large Red Potion (restricted)"}};
    auto announce = speech::add_handler(health::potion_announce_regex(), health::on_potion_announce);
    auto drink = keyboard::keypress_hook().install([this](std::string_view key, const std::optional<std::string>&,
                                                          std::optional<double>, std::optional<double>) {
        if (key != "down") return;
        ++downs_;
        clock_->advance(0.01);
        if (downs_ == 3) {
            health::note_potion_key_down("hp");
            health::note_potion_press("hp", 51);
        }
        for (const auto& line : windows_[std::min(downs_ - 1, windows_.size() - 1)]) speech::inject(line);
    });
    const auto result = health::scan_potions();
    speech::remove_handler(*announce);
    EXPECT_EQ(result.at("hp"), 50);  // the pile read before the drink holds one less
    EXPECT_EQ(result.at("mp"), 15);
    EXPECT_EQ(downs_, 4u);
}

TEST_F(PotionScan, PilesThatShrinkUnderTheWalkAreCountedOnceAtWhatTheyHoldAtItsEnd) {
    // The potion keys drink from the bag's piles, so a drink between rows leaves its pile one smaller
    // when the cursor comes round: that row ends the lap; it is neither a new pile nor a stale one.
    struct Case {
        const char* what;
        Windows windows;
        std::vector<std::size_t> drinks_at;  // the Down presses before which the red key goes down
        long long hp;
        std::size_t downs;
    };
    const Case cases[] = {
        {"the first pile drunk from on every lap",
         {{"31 Large Red Potion (restricted)"},
          {"30 Large Red Potion (restricted)", "Large Red Potion: 20"},
          {"29 Large Red Potion (restricted)", "Large Blue Potion: 15"},
          {"29 Large Red Potion (restricted)"}},
         {2, 3},
         49,
         4},
        {"a drink answered after the row that ends the lap",
         {{"Large Red Potion: 20"}, {"Large Blue Potion: 15"}, {"Large Red Potion: 20", "19 Large Red Potion"}},
         {3},
         19,
         3},
        {"a row spoken as the drink landed, still of the count before it",
         {{"Large Red Potion: 20"}, {"Large Blue Potion: 15"}, {"19 Large Red Potion", "Large Red Potion: 20"}},
         {3},
         19,
         3},
        {"a drink from a pile the walk has not read yet",
         {{"Large Blue Potion: 15"}, {"19 Large Red Potion"}, {"Large Red Potion: 19"}, {"Large Blue Potion: 15"}},
         {2},
         19,
         4},
    };
    auto announce = speech::add_handler(health::potion_announce_regex(), health::on_potion_announce);
    for (const Case& c : cases) {
        health::reset_run_counters();
        set_all(-1);
        windows_ = c.windows;
        downs_ = 0;
        auto press = keyboard::keypress_hook().install([this, &c](std::string_view key, const std::optional<std::string>&,
                                                                 std::optional<double>, std::optional<double>) {
            if (key != "down") return;
            ++downs_;
            clock_->advance(0.01);
            if (std::find(c.drinks_at.begin(), c.drinks_at.end(), downs_) != c.drinks_at.end()) {
                health::note_potion_key_down("hp");
                health::note_potion_press("hp", -1);
            }
            for (const auto& line : windows_[std::min(downs_ - 1, windows_.size() - 1)]) speech::inject(line);
        });
        const auto result = health::scan_potions();
        EXPECT_EQ(result.at("hp"), c.hp) << c.what;
        EXPECT_EQ(result.at("mp"), 15) << c.what;
        EXPECT_EQ(downs_, c.downs) << c.what;
        EXPECT_EQ(stored().at("hp"), c.hp) << c.what;
    }
    speech::remove_handler(*announce);
}

TEST_F(PotionScan, RefusalsAndFailedNavigationPressNothing) {
    set_all(7);
    {
        auto boss = actions::boss_check_now_hook().install([] { return true; });
        EXPECT_EQ(health::scan_potions(), health::BagItemCounts{});
    }
    {
        Event& dying = shared_state::death_recovering();
        dying.set();
        EXPECT_EQ(health::scan_potions(), (health::BagItemCounts{{"hp", -1}, {"mp", -1}, {"pet_hp", -1}, {"pet_mp", -1}}));
        dying.clear();
    }
    nav_ok_ = fallback_ok_ = false;
    EXPECT_EQ(health::scan_potions(), kStart);
    EXPECT_EQ(downs_, 0u);
    EXPECT_EQ(stored().at("hp"), 7);  // left untouched
    EXPECT_EQ(lines_starting("[health] scan_potions: could not reach items tab at all"), 1);
}

TEST_F(PotionScan, AWalkThatHeardNoRowMarksEveryCountUnknown) {
    set_all(7);
    windows_ = {{"71818; 71818"}, {}};
    EXPECT_EQ(health::scan_potions(), kStart);
    EXPECT_EQ(downs_, static_cast<std::size_t>(health::SCAN_EMPTY_STEPS));
    for (const auto& [slot, v] : stored()) EXPECT_EQ(v, -1) << slot;
}

}  // namespace
}  // namespace corvel::testing
