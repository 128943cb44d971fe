// The zero-damage watch against a scripted game: the cause steps at every third flat fight (panel,
// mana, mount, spot), a landed hit restarting the counts, and the desync relaunch at twelve.
#include <gtest/gtest.h>

#include <stdexcept>

#include "actions/fusion.h"
#include "health/state_internal.h"
#include "patrol/neighbours.h"
#include "patrol/relocate_request.h"
#include "session/session.h"
#include "session_fixture.h"
#include "shared_state/shared_state.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {
namespace {

class ZeroDamage : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        session::set_zero_damage_streak(0);
        session::reset_desync_for_tests();
        (void)patrol::take_relocate_request();
        set_mp(50000);
        on_key_ = [this](const std::string& k) {
            if (k != "esc") return;
            if (panels_ > 0) {
                --panels_;  // closing is silent
            } else if (menu_open_) {
                menu_open_ = false;
            } else {
                menu_open_ = true;
                say("items;Potion and Food");
            }
        };
        seams_.install(actions::set_fusion_beast_hook(), [this](bool mount) {
            mounts_.push_back(mount);
            if (mount_throws_) throw std::runtime_error("bag busy");
            return dismount_ok_;
        });
        seams_.install(shared_state::restart_and_login_hook(), [this](bool force) {
            relaunches_.push_back(force);
            if (relaunch_throws_) throw std::runtime_error("no exe");
            return false;
        });
    }
    void TearDown() override {
        session::set_zero_damage_streak(0);
        session::reset_desync_for_tests();
        (void)patrol::take_relocate_request();
        set_mp(0);
        SessionTest::TearDown();
    }
    static void set_mp(long long mp) {
        std::lock_guard g(shared_state::info_lock);
        health::detail::state().mp_current = mp;
    }
    void flat_fights(int n) {
        for (int i = 0; i < n; ++i) session::note_zero_damage("Wild Boar", 412);
    }
    int lines_with(const std::string& part) {
        int n = 0;
        for (const auto& l : logged("combat")) n += l.find(part) != std::string::npos;
        return n;
    }

    int panels_ = 0;
    bool menu_open_ = false;
    bool dismount_ok_ = true, mount_throws_ = false, relaunch_throws_ = false;
    std::vector<bool> mounts_, relaunches_;
};

TEST_F(ZeroDamage, ALandedHitRestartsTheCount) {
    flat_fights(2);
    session::note_kill_landed();
    flat_fights(2);
    EXPECT_EQ(count("esc"), 0);
    EXPECT_EQ(session::zero_damage_streak(), 2);
    EXPECT_EQ(session::desync_streak(), 2);
}

TEST_F(ZeroDamage, AnOpenPanelIsTheCauseAndNothingElseIsTried) {
    panels_ = 1;
    flat_fights(3);
    EXPECT_EQ(lines_with("there was a PANEL open swallowing the skill keys, now closed"), 1);
    EXPECT_TRUE(mounts_.empty());
    EXPECT_EQ(patrol::take_relocate_request(), "");
    EXPECT_EQ(session::zero_damage_streak(), 0);
}

TEST_F(ZeroDamage, ManaBelowTheLimitIsTheCause) {
    struct Case {
        long long mp, min_mp;
        bool no_mana;
    };
    for (const Case c : {Case{500, 300, true}, Case{0, 300, true}, Case{-1, 300, false}, Case{5000, 300, false},
                         Case{5000, 8000, true}}) {
        set_mp(c.mp);
        config::set("min_mp", static_cast<int64_t>(c.min_mp));
        mounts_.clear();
        session::reset_desync_for_tests();
        logger::flush();
        const int before = lines_with("no mana means no skills");
        flat_fights(3);
        EXPECT_EQ(lines_with("no mana means no skills") - before, c.no_mana ? 1 : 0) << c.mp << "/" << c.min_mp;
        EXPECT_EQ(mounts_.empty(), c.no_mana) << c.mp << "/" << c.min_mp;
        (void)patrol::take_relocate_request();
    }
}

TEST_F(ZeroDamage, AnUnconfirmedMountIsReportedAndTheSpotLeft) {
    dismount_ok_ = false;
    flat_fights(3);
    ASSERT_EQ(mounts_, std::vector<bool>{false});
    EXPECT_EQ(lines_with("3 fights in a row ended without doing ANY damage (last: 'Wild Boar' still at 412)"), 1);
    EXPECT_EQ(lines_with("could not confirm the mount state."), 1);
    EXPECT_EQ(patrol::take_relocate_request(),
              "three fights in a row dealt no damage \u2014 this spot is bad, moving before trying again");
}

TEST_F(ZeroDamage, AFailingMountCheckIsLoggedAndTheSpotStillLeft) {
    mount_throws_ = true;
    flat_fights(3);
    EXPECT_EQ(lines_with("mount re-check failed (RuntimeError('bag busy'))"), 1) << ::testing::PrintToString(logged("combat"));
    EXPECT_NE(patrol::take_relocate_request(), "");
}

TEST_F(ZeroDamage, TwelveFlatFightsRelaunchTheClientAtMostEveryTenMinutes) {
    flat_fights(11);
    EXPECT_EQ(lines_with("Checking whether we are stuck on the fusion beast."), 3);  // fights 3, 6, 9
    EXPECT_TRUE(relaunches_.empty());
    flat_fights(1);
    EXPECT_EQ(relaunches_, std::vector<bool>{true});
    EXPECT_EQ(lines_with("12 fights in a row have done NO damage"), 1);
    EXPECT_EQ(lines_with("Checking whether we are stuck"), 3);  // the relaunch call tries no cause
    EXPECT_EQ(session::zero_damage_streak(), 3);                 // no log-in reset came
    // Declined: the next flat fight tries the causes, the count at 4.
    flat_fights(1);
    EXPECT_EQ(lines_with("Checking whether we are stuck"), 4);
    EXPECT_EQ(relaunches_.size(), 1u);
    flat_fights(12);
    EXPECT_EQ(relaunches_.size(), 1u);  // 600 s have not passed
    clock_->advance(601);
    flat_fights(1);
    EXPECT_EQ(relaunches_.size(), 2u);
}

TEST_F(ZeroDamage, AFailingRelaunchIsLoggedOnce) {
    relaunch_throws_ = true;
    clock_->advance(601);
    flat_fights(12);
    EXPECT_EQ(lines_with("desync relaunch failed (RuntimeError('no exe')) \u2014 the run needs a hand"), 1);
    EXPECT_EQ(session::desync_streak(), 0);
}

}  // namespace
}  // namespace corvel::testing
