// A heal_key that drinks nothing: what the heal decision presses and says when the game leaves its
// presses unanswered, against a small game that answers a press of a key the red potion is on with
// its count line, and stays silent at full HP.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../config/fresh_settings.h"
#include "actions/coordination.h"
#include "health/char_potions.h"
#include "health/heal_decision.h"
#include "health/potion_counts.h"
#include "health/readings.h"
#include "health_fixture.h"
#include "keyboard/keyboard.h"
#include "shared_state/errands.h"

namespace corvel::testing {
namespace {

constexpr long long kFullHp = 5230;

class DeadHealKey : public HealthTest {
protected:
    // One heal decision with the character at `hp`; a press of a key that holds the red potion, below
    // full HP, is answered by the game's count line.
    void decide(long long hp, const std::set<std::string>& red_on) {
        reading(hp, 50000);
        const std::size_t before = pressed().size();
        health::heal_check(ctx_);
        const auto keys = pressed();
        for (std::size_t i = before; i < keys.size(); ++i) {
            if (!red_on.count(keys[i]) || hp >= kFullHp) continue;
            clock_->advance(0.2);
            const Regex re(health::potion_announce_regex(), Regex::IGNORECASE);
            if (auto m = re.search(std::to_string(--red_left_) + " Large Red Potion")) health::on_potion_announce(*m);
        }
        clock_->advance(3.0);  // a decision per press: heal_retry is 3 s
    }
    // heal_key 7, min_hp 4000 and 2 s potion cooldowns, with full HP seen once.
    void heal_key_seven() {
        config::set("min_hp", std::string("4000"));
        for (const char* cd : {"hp_potion_cd", "mp_potion_cd", "emergency_heal_cd"}) config::set(cd, std::string("2"));
        config::set("heal_key", std::string("7"));
        ctx_ = health::read_loop_settings();
        std::lock_guard g(shared_state::info_lock);
        health::note_char_hp(kFullHp);
    }
    void die() {
        shared_state::begin_death_round();
        shared_state::death_recovering().clear();  // respawned
    }
    std::vector<std::string> said_dead() {
        std::vector<std::string> out;
        const auto all = spoken();
        for (std::size_t i = spoken_from_; i < all.size(); ++i)
            if (all[i].find("drinks nothing") != std::string::npos) out.push_back(all[i]);
        return out;
    }

    health::LoopContext ctx_;
    long long red_left_ = 50;
    std::size_t spoken_from_ = 0;
};

TEST_F(DeadHealKey, TheLineNamesTheKeyThatDrinksOnceTheRebindChangedNothing) {
    keyboard::install_hooks();  // the key settings are judged by the keyboard's key table
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> settings;
        std::set<std::string> red_on;  // the keys the red potion is on in the game
        long long hp;                  // the character's HP at every decision
        long long stock;               // the red count on record
        std::string line;              // "" when nothing of the kind is due
        int probes;                    // presses of key 1 before the line, while heal_key is another
        bool heals_with_1;             // every press after the line goes to key 1, none to heal_key
    };
    const std::string with_1 = "heal_key 7 drinks nothing; healing with key 1, where the Large Red Potion is; fix heal_key.";
    const Case cases[] = {
        {"the potion on 1", {{"heal_key", "7"}}, {"1"}, 3000, -1, with_1, 1, true},
        {"the potion on no key", {{"heal_key", "7"}}, {}, 3000, -1,
         "heal_key 7 drinks nothing, nor does key 1; bind the Large Red Potion to key 7.", 1, false},
        {"a bag read with potions in it", {{"heal_key", "7"}}, {"1"}, 3000, 40, with_1, 1, true},
        {"heal_key is 1 itself", {{"heal_key", "1"}}, {"3"}, 3000, -1,
         "heal_key 1 drinks nothing; bind the Large Red Potion to key 1.", 0, false},
        {"key 1 is the blue potion's", {{"heal_key", "7"}, {"mp_key", "1"}}, {"1"}, 3000, -1,
         "heal_key 7 drinks nothing; bind the Large Red Potion to key 7.", 0, false},
        {"key 1 is a skill on the second bar", {{"heal_key", "7"}, {"attack_skill_2_key", "tab2:1"}}, {"1"}, 3000, -1,
         "heal_key 7 drinks nothing; bind the Large Red Potion to key 7.", 0, false},
        {"heal_key names no key and the potion is not on 1", {{"heal_key", "banana"}}, {"3"}, 3000, -1,
         "heal_key banana is not a key, and key 1 drinks nothing; bind the Large Red Potion to a key and set heal_key "
         "to it.", 0, false},
        {"heal_key left out of the settings: its default, 1", {}, {"3"}, 3000, -1,
         "heal_key 1 drinks nothing; bind the Large Red Potion to key 1.", 0, false},
        {"heal_key drinks", {{"heal_key", "7"}}, {"7"}, 3000, -1, "", 0, false},
        {"the bag is empty", {{"heal_key", "7"}}, {}, 3000, 0, "", 0, false},
        {"at the top HP seen", {{"heal_key", "7"}, {"min_hp", "25000"}}, {"1"}, kFullHp, -1, "", 0, false},
    };
    for (const Case& c : cases) {
        health::reset_run_counters();
        corvel::testing::fresh_settings();
        config::set("min_hp", std::string("4000"));
        for (const char* cd : {"hp_potion_cd", "mp_potion_cd", "emergency_heal_cd"}) config::set(cd, std::string("2"));
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        ctx_ = health::read_loop_settings();
        {
            std::lock_guard g(shared_state::info_lock);
            health::note_char_hp(kFullHp);
        }
        set_counts(c.stock, -1);
        forget_presses();
        spoken_from_ = spoken().size();
        red_left_ = 50;
        // The alarm asks for a re-bind at the fourth unanswered press; four more, then the probe.
        for (int i = 0; i < 12; ++i) decide(c.hp, c.red_on);
        const std::vector<std::string> first = said_dead();
        const std::size_t pressed_before = pressed().size();
        die();
        for (int i = 0; i < 4; ++i) decide(c.hp, c.red_on);
        const std::vector<std::string> after = said_dead();
        const auto keys = pressed();
        const bool heal_key_is_1 = ctx_.heal_key == "1";  // as written, or standing in for a key that is none
        const long long probes =
            heal_key_is_1 ? 0 : std::count(keys.begin(), keys.begin() + 9, std::string("1"));
        EXPECT_EQ(probes, c.probes) << c.what;
        if (c.line.empty()) {
            EXPECT_TRUE(after.empty()) << c.what << ": " << (after.empty() ? "" : after[0]);
            continue;
        }
        EXPECT_EQ(first, std::vector<std::string>{c.line}) << c.what << ": once, when the re-bind changed nothing";
        const std::vector<std::string> later(keys.begin() + 9, keys.end());
        if (c.heals_with_1) {
            EXPECT_EQ(later, std::vector<std::string>(later.size(), "1")) << c.what << ": key 1 heals from the probe on";
            EXPECT_GT(keys.size(), pressed_before) << c.what << ": the next life heals too";
            EXPECT_EQ(after, std::vector<std::string>{c.line}) << c.what << ": a key that heals is said once";
        } else {
            EXPECT_EQ(after, (std::vector<std::string>{c.line, c.line})) << c.what << ": again after the death";
        }
    }
}

// The presses that proved the key dead came before a death, the line only after it (a loaded machine
// judges late): that death was one the key caused, so the next life's first unanswered press says it again.
TEST_F(DeadHealKey, ALineSaidOnlyAfterTheDeathItsPressesLedToIsSaidAgainInTheNextLife) {
    heal_key_seven();
    spoken_from_ = spoken().size();
    for (int i = 0; i < 9; ++i) decide(3000, {});  // the re-bind, four more, the probe of key 1
    ASSERT_TRUE(said_dead().empty()) << "the line is due only after the probe's answer";
    die();
    for (int i = 0; i < 5; ++i) decide(3000, {});
    const std::string line = "heal_key 7 drinks nothing, nor does key 1; bind the Large Red Potion to key 7.";
    EXPECT_EQ(said_dead(), (std::vector<std::string>{line, line}));
}

TEST_F(DeadHealKey, ADrinkByHealKeyClearsTheVerdict) {
    heal_key_seven();
    for (int i = 0; i < 12; ++i) decide(3000, {"1"});
    ASSERT_EQ(said_dead().size(), 1u);
    // A restock trip's binding pass moved the potion to 7: key 1 goes silent, heal_key gets its turn
    // again and drinks, and a death says nothing.
    for (int i = 0; i < 6; ++i) decide(3000, {"7"});
    const auto keys = pressed();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "7");
    die();
    for (int i = 0; i < 4; ++i) decide(3000, {"7"});
    EXPECT_EQ(said_dead().size(), 1u);
    const auto then = pressed();
    EXPECT_EQ(then.back(), "7");
}

// mp_key the blue potion is not on: the same proof with key 2, and the blue drunk from key 2 after.
TEST_F(DeadHealKey, AnMpKeyThatDrinksNothingGivesWayToKeyTwo) {
    config::set("mp_key", std::string("5"));
    for (const char* cd : {"hp_potion_cd", "mp_potion_cd", "emergency_heal_cd"}) config::set(cd, std::string("2"));
    ctx_ = health::read_loop_settings();
    spoken_from_ = spoken().size();
    long long blue_left = 50;
    for (int i = 0; i < 14; ++i) {
        reading(30000, 100);
        const std::size_t before = pressed().size();
        health::character_potions(ctx_, {30000, 100, 25000, 40000}, false);
        const auto keys = pressed();
        for (std::size_t k = before; k < keys.size(); ++k) {
            if (keys[k] != "2") continue;
            clock_->advance(0.2);
            const Regex re(health::potion_announce_regex(), Regex::IGNORECASE);
            if (auto m = re.search(std::to_string(--blue_left) + " Large Blue Potion")) health::on_potion_announce(*m);
        }
        clock_->advance(3.0);
    }
    EXPECT_EQ(said_dead(), std::vector<std::string>{
                               "mp_key 5 drinks nothing; drinking with key 2, where the Large Blue Potion is; fix mp_key."});
    const auto keys = pressed();
    ASSERT_GE(keys.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()), (std::vector<std::string>{"2", "2", "2"}));
    EXPECT_LT(blue_left, 47);
}

}  // namespace
}  // namespace corvel::testing
