// The quick potion hotkey check against scripted potion keys: which slots it presses, which replies
// it takes for which slot, silence explained by a count on record, the failure cooldown, the walk
// pause it gives back, and the pet it re-summons on the way.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../config/fresh_settings.h"
#include "restock_fixture.h"
#include "actions/coordination.h"
#include "health/pets.h"
#include "keyboard/keyboard.h"
#include "navigation/hooks.h"
#include "health/potion_counts.h"
#include "health/potion_gate.h"
#include "health/state_internal.h"
#include "shared_state/shared_state.h"
#include "wire/types.h"

namespace corvel::testing {
namespace {

using QcSettings = std::vector<std::pair<const char*, const char*>>;
using QcSlots = std::vector<std::pair<std::string, std::string>>;

class QuickCheck : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        on_key_ = [this](const std::string& k) {
            paused_.push_back(shared_state::pause_background.is_set());
            if (k == claim_on_) actions::claim_nav_pause();
            if (auto it = replies_.find(k); it != replies_.end())
                for (const auto& line : it->second) say(line, 0.2);
        };
        seams_.install(health::pet_thread_start_hook(), [this](std::string name, std::function<void()>) {
            workers_.push_back(name);
            return std::shared_ptr<threads::Thread>();
        });
        actions::set_nav_paused(false);
    }
    void TearDown() override {
        actions::set_nav_paused(false);
        health::detail::state().pet_activating.clear();
        RestockTest::TearDown();
    }
    void settings(const QcSettings& s) {
        for (const auto& [k, v] : s) config::set(k, std::string(v));
    }
    bool failed_line(const std::string& slot) const {
        return logged_count("restock", "quick check: NO reply for " + slot + " and no usable count on record") > 0;
    }

    std::map<std::string, std::vector<std::string>> replies_;
    std::string claim_on_;
    std::vector<bool> paused_;
    std::vector<std::string> workers_;
};

TEST_F(QuickCheck, TheSlotsFollowTheHealerAndThePet) {
    keyboard::install_hooks();  // the key settings are judged by the keyboard's key table
    struct Case {
        QcSettings settings;
        QcSlots want;
    };
    const Case cases[] = {
        {{}, {{"hp", "1"}, {"mp", "2"}}},
        {{{"healer", "true"}}, {{"mp", "2"}}},
        {{{"healer", "true"}, {"enable_pet", "true"}, {"pet_name", "Frost"}, {"pet_mp_key", "8"}},
         {{"mp", "2"}, {"pet_hp", "3"}, {"pet_mp", "8"}}},
        {{{"enable_pet", "true"}, {"pet_name", "   "}}, {{"hp", "1"}, {"mp", "2"}}},
        // A key the health loop never presses is not pressed here either ("" is no key name).
        {{{"heal_key", " "}}, {{"mp", "2"}}},
        {{{"enable_pet", "true"}, {"pet_name", "Frost"}, {"pet_heal_key", ""}}, {{"hp", "1"}, {"mp", "2"}, {"pet_mp", "4"}}},
        {{{"enable_pet", "true"}, {"pet_name", "Frost"}, {"pet_heal_key", "banana"}, {"pet_mp_key", "ctrl+"}},
         {{"hp", "1"}, {"mp", "2"}}},
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        settings(c.settings);
        EXPECT_EQ(restock::quick_check_slots(), c.want);
    }
}

TEST_F(QuickCheck, EachSlotTakesOnlyItsOwnPotionsCountLine) {
    struct Case {
        const char* what;
        std::vector<std::string> red_key_lines;
        long long hp;  // the count stored afterwards; -1: not heard, the check fails
        bool restricted;
    };
    const Case cases[] = {
        {"plain", {"31 Large Red Potion"}, 31, false},
        {"restricted", {"31 Large Red Potion (restricted)"}, 31, true},
        {"lower case", {"31 large red potion (restricted)"}, 31, true},
        {"a marker after a semicolon", {"31 Large Red Potion; restricted"}, 31, true},
        {"the blue potion first, then the red one", {"12 Large Blue Potion", "30 Large Red Potion"}, 30, false},
        {"a bag row is no reply", {"Large Red Potion: 116"}, -1, false},
        {"the pet potion is not the red potion", {"164 Pet Large Red Potion"}, -1, false},
        {"anything else after the name", {"31 Large Red Potion bought"}, -1, false},
    };
    for (const Case& c : cases) {
        fresh();
        replies_ = {{"1", c.red_key_lines}, {"2", {"49 Large Blue Potion"}}};
        const std::string usable = std::string("quick check: hp = ") + std::to_string(c.hp) + " usable (" +
                                   (c.restricted ? "restricted pile)" : "unrestricted)");
        const int before = logged_count("restock", usable);
        const bool ok = restock::quick_potion_hotkey_check(true);
        EXPECT_EQ(ok, c.hp >= 0) << c.what;
        if (c.hp >= 0) {
            EXPECT_EQ(health::get_potion_counts().hp, c.hp) << c.what;
            EXPECT_EQ(logged_count("restock", usable) - before, 1) << c.what;
        } else {
            EXPECT_TRUE(failed_line("hp")) << c.what;
        }
        EXPECT_EQ(health::get_potion_counts().mp, 49) << c.what;
    }
    EXPECT_EQ(count("1"), 8);
}

TEST_F(QuickCheck, ALateReplyIsNotTaken) {
    on_key_ = [this](const std::string& k) {
        if (k == "1") say("31 Large Red Potion", 1.6);
        if (k == "2") say("49 Large Blue Potion", 0.2);
    };
    EXPECT_FALSE(restock::quick_potion_hotkey_check(true));
    EXPECT_TRUE(failed_line("hp"));
}

TEST_F(QuickCheck, SilenceCountsOnlyWithAPositiveCountForAnItemNotKnownMissing) {
    struct Case {
        const char* what;
        long long mp_on_record;
        bool missing;
        bool ok;
    };
    const Case cases[] = {
        {"40 on record", 40, false, true},
        {"0 on record", 0, false, false},
        {"never read", -1, false, false},
        {"40 on record but the last retry lap found it missing", 40, true, false},
    };
    for (const Case& c : cases) {
        fresh();
        replies_ = {{"1", {"31 Large Red Potion"}}};  // mp stays silent
        health::note_bag_counts({{"mp", c.mp_on_record}});
        if (c.missing) restock::set_last_hotkey_missing({"large blue potion"});
        EXPECT_EQ(restock::quick_potion_hotkey_check(true), c.ok) << c.what;
    }
    EXPECT_EQ(logged_count("restock", "quick check: mp silent but the counter says 40 \u2014 accepted"), 1);
}

TEST_F(QuickCheck, AKeyInsideItsFamilysCooldownWaitsForItOnlyWhenSilenceCouldNotBeExplained) {
    // The game's rule: a red or blue potion drunk by any key locks both for the cooldown, and a press
    // inside it says nothing.
    struct Case {
        const char* what;
        bool drunk_before;    // the health thread drank a red potion just before the check
        long long mp_on_record;
        bool blue_waits;      // the blue key is pressed only once the red drink's cooldown is over
    };
    const Case cases[] = {
        {"the check's own red drink, blue never read", false, -1, true},
        {"the check's own red drink, blue on record", false, 40, false},
        {"a drink just made, nothing on record", true, -1, true},
    };
    for (const Case& c : cases) {
        fresh();
        double locked_until = 0.0;
        std::map<std::string, double> pressed_at;
        if (c.drunk_before) {
            health::note_potion_used("hp");
            locked_until = now() + health::potion_cd("hp");
        }
        health::note_bag_counts({{"mp", c.mp_on_record}});
        on_key_ = [&](const std::string& k) {
            pressed_at[k] = now();
            if (now() < locked_until) return;
            locked_until = now() + 11.0;
            say(k == "1" ? "31 Large Red Potion" : "49 Large Blue Potion", 0.2);
        };
        EXPECT_TRUE(restock::quick_potion_hotkey_check(true)) << c.what;
        ASSERT_EQ(pressed_at.size(), 2u) << c.what;
        EXPECT_EQ(pressed_at["2"] - pressed_at["1"] >= 11.0, c.blue_waits) << c.what;
        EXPECT_EQ(health::get_potion_counts().hp, 31) << c.what;
        EXPECT_EQ(health::get_potion_counts().mp, c.blue_waits ? 49 : 40) << c.what;
        EXPECT_FALSE(health::potion_ready("mp")) << c.what << ": the check's drinks lock the family";
    }
}

TEST_F(QuickCheck, AFailureHoldsUnforcedChecksOffForFiveMinutes) {
    EXPECT_FALSE(restock::quick_potion_hotkey_check());  // nothing answers
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Potion hotkey verification failed.");
    const auto presses = keys_.size();
    clock_->advance(299.0);
    EXPECT_FALSE(restock::quick_potion_hotkey_check());
    EXPECT_EQ(keys_.size(), presses) << "held off: nothing pressed";
    replies_ = {{"1", {"31 Large Red Potion"}}, {"2", {"49 Large Blue Potion"}}};
    EXPECT_TRUE(restock::quick_potion_hotkey_check(true)) << "a forced check runs";
    EXPECT_EQ(restock::quick_check_failed_at(), 0.0);
    EXPECT_TRUE(restock::quick_potion_hotkey_check()) << "success lifted the hold";
}

TEST_F(QuickCheck, NoWorldPressesNothingAndArmsNoHold) {
    world_live_ = false;
    EXPECT_FALSE(restock::quick_potion_hotkey_check());
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(restock::quick_check_failed_at(), 0.0);
}

TEST_F(QuickCheck, TheKeysRunInsideBothPausesAndOnlyItsOwnWalkPauseIsGivenBack) {
    replies_ = {{"1", {"31 Large Red Potion"}}, {"2", {"49 Large Blue Potion"}}};
    restock::quick_potion_hotkey_check(true);
    EXPECT_EQ(paused_, (std::vector<bool>{true, true}));
    EXPECT_FALSE(actions::nav_paused()) << "its own claim is released";
    EXPECT_FALSE(shared_state::pause_background.is_set());

    claim_on_ = "2";  // a fight claims the walk pause while the check listens
    restock::quick_potion_hotkey_check(true);
    EXPECT_TRUE(actions::nav_paused()) << "the newer claim keeps it";
}

TEST_F(QuickCheck, ADeadPetIsResummonedOnceWhateverTheOutcome) {
    settings({{"enable_pet", "true"}, {"pet_name", "Frost"}});
    std::optional<long long> pet_hp;
    seams_.install(navigation::snap_cached_hook(), [&](double, bool, std::string_view) -> std::shared_ptr<wire::EntitySnapshot> {
        if (!pet_hp) return nullptr;
        auto snap = std::make_shared<wire::EntitySnapshot>();
        snap->others.push_back({7, 0, *pet_hp, 0, 0, "Frost"});
        return snap;
    });
    const std::string said = "Pet is not active. Summoning.";
    auto summons_said = [&] {
        const auto lines = spoken();
        return std::count(lines.begin(), lines.end(), said);
    };

    restock::quick_potion_hotkey_check(true);  // no reading
    EXPECT_EQ(summons_said(), 0);
    pet_hp = 900;
    restock::quick_potion_hotkey_check(true);
    EXPECT_EQ(summons_said(), 0);
    pet_hp = 0;
    restock::quick_potion_hotkey_check(true);
    EXPECT_EQ(summons_said(), 1);
    EXPECT_EQ(workers_, std::vector<std::string>{"corvel-quickcheck-pet"});
    restock::quick_potion_hotkey_check(true);  // the first is still in flight
    EXPECT_EQ(summons_said(), 2);
    EXPECT_EQ(workers_.size(), 1u);
    EXPECT_EQ(logged_count("pet", "quick check: pet reads 0 HP \u2014 summoning"), 2);

    config::set("quick_check_summon_pet", std::string("false"));
    restock::quick_pet_side_check();
    EXPECT_EQ(summons_said(), 2);
}

}  // namespace
}  // namespace corvel::testing
