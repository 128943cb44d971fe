// The ride home against scripted neighbours on the manual clock: combat off before the settle, the
// settle's crowd and kill-age rules with its whole-second line, the mount before the walk, the city
// from the settings or the last restock, the failed ride's note and warning with the position, and
// the exit with code 0 that no guard may swallow.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "actions/fusion.h"
#include "atlas/atlas.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "combat/flags.h"
#include "patrol/vision_queries.h"
#include "restock/trip.h"
#include "patrol/neighbours.h"
#include "session/budgets.h"
#include "session/ride_home.h"
#include "session_fixture.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

constexpr double kRideNoKill = std::numeric_limits<double>::infinity();

class RideHome : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        combat::enable_attack();
        restock::detail::set_last_restock_map("");
        config::set("restock_npc_map", std::string("Brightwater"));
        stand_at(57, 12, "Reed Marsh");
        seams_.install(patrol::mobs_within_hook(), [this](double tiles, double) {
            steps_.push_back("look");
            EXPECT_EQ(tiles, session::FINISH_NEAR_TILES);
            if (crowd_throws_) throw RuntimeError("snapshot torn");
            if (crowd_until_ > 0 && now() >= crowd_until_) return std::optional<long long>(0);
            return crowd_;
        });
        seams_.install(session::last_kill_age_hook(), [this] { return kill_at_ > 0 ? now() - kill_at_ : kRideNoKill; });
        seams_.install(actions::set_fusion_beast_hook(), [this](bool mounted) {
            steps_.push_back(mounted ? "mount" : "dismount");
            attack_at_mount_ = combat::attack_enabled();
            if (mount_error_) std::rethrow_exception(mount_error_);
            return true;
        });
        seams_.install(atlas::walk_home_hook(),
                       [this](const atlas::Target& t, double hop_timeout, const std::function<void()>& pump) {
                           steps_.push_back("walk " + std::get<std::string>(t.value));
                           EXPECT_EQ(hop_timeout, atlas::DEFAULT_HOP_TIMEOUT);
                           EXPECT_FALSE(pump) << "the ride walks without an abort hook";
                           if (walk_error_) std::rethrow_exception(walk_error_);
                           return walk_ok_;
                       });
        seams_.install(session::add_result_note_hook(), [this](std::string_view n) { notes_.emplace_back(n); });
        seams_.install(actions::xp_card_auto_pause_hook(), [this] {
            steps_.push_back("card");
            if (card_throws_) throw RuntimeError("panel did not open");
        });
    }
    void TearDown() override {
        combat::enable_attack();
        shared_state::reset_position();
        restock::detail::set_last_restock_map("");
        SessionTest::TearDown();
    }

    static void stand_at(int x, int y, const std::string& map) {
        {
            std::lock_guard g(shared_state::info_lock);
            shared_state::store_tile_locked(x, y);
        }
        shared_state::set_current_map(map);
    }

    // Runs the sequence; the exit code it ended with (it must end with a ScriptExit).
    int ride() {
        started_ = now();
        try {
            session::ride_home_and_stop();
        } catch (const ScriptExit& e) {
            EXPECT_EQ(e.message, "");
            return e.code;
        }
        ADD_FAILURE() << "the ride returned";
        return -1;
    }
    std::vector<std::string> spoken() const { return speech_->spoken(); }
    bool said(const std::string& words) const {
        for (const auto& s : spoken())
            if (s == words) return true;
        return false;
    }
    std::vector<std::string> waited_lines() const {
        std::vector<std::string> out;
        for (const auto& l : logged("public"))
            if (l.rfind("waited ", 0) == 0) out.push_back(l);
        return out;
    }

    std::optional<long long> crowd_ = 0;
    double crowd_until_ = 0, kill_at_ = 0, started_ = 0;
    bool crowd_throws_ = false, walk_ok_ = true, card_throws_ = false, attack_at_mount_ = true;
    std::exception_ptr mount_error_, walk_error_;
    std::vector<std::string> steps_, notes_;
};

TEST_F(RideHome, AGoodRideMountsWalksPausesTheCardAndEndsWithCodeZero) {
    EXPECT_EQ(ride(), 0);
    EXPECT_FALSE(combat::attack_enabled());
    EXPECT_FALSE(attack_at_mount_) << "combat is off before anything else";
    EXPECT_FALSE(combat::single_target_running());
    EXPECT_EQ(steps_, (std::vector<std::string>{"look", "mount", "walk Brightwater", "card"}));
    EXPECT_EQ(logged("public"), (std::vector<std::string>{"waited 0s for combat to settle before mounting",
                                                          "riding home to 'Brightwater' (from the config)"}));
    EXPECT_TRUE(notes_.empty());
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Session finished.");
    EXPECT_FALSE(said("Session finished, but not in the city."));
}

TEST_F(RideHome, TheSettleWaitsForTheCrowdAndTheFreshKillAtMostItsLimit) {
    struct Case {
        const char* what;
        std::optional<double> limit;  // finish_combat_settle_secs; none: the default
        std::optional<long long> crowd;
        double crowd_gone_after, kill_ago;
        bool crowd_throws;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"calm", std::nullopt, 0, 0, -1, false, "waited 0s for combat to settle before mounting"},
        {"no vision", std::nullopt, std::nullopt, 0, -1, false, "waited 0s for combat to settle before mounting"},
        {"vision fails", std::nullopt, 3, 0, -1, true, "waited 0s for combat to settle before mounting"},
        {"a crowd that stays", std::nullopt, 2, 0, -1, false, "waited 25s for combat to settle before mounting"},
        {"a crowd that goes", std::nullopt, 1, 3.0, -1, false, "waited 3s for combat to settle before mounting"},
        {"a kill 2 s ago", std::nullopt, 0, 0, 2.0, false, "waited 4s for combat to settle before mounting"},
        {"a kill 6 s ago", std::nullopt, 0, 0, 6.0, false, "waited 0s for combat to settle before mounting"},
        {"a shorter limit", 5.0, 2, 0, -1, false, "waited 5s for combat to settle before mounting"},
        {"off", 0.0, 2, 0, -1, false, std::nullopt},
        {"negative", -1.0, 2, 0, -1, false, std::nullopt},
    };
    const config::Settings unset = config::store().snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger::flush();
        const std::size_t before = waited_lines().size();
        steps_.clear();
        config::store().replace(unset);
        if (c.limit) config::set("finish_combat_settle_secs", *c.limit);
        crowd_ = c.crowd;
        crowd_throws_ = c.crowd_throws;
        crowd_until_ = c.crowd_gone_after > 0 ? now() + c.crowd_gone_after : 0;
        kill_at_ = c.kill_ago >= 0 ? now() - c.kill_ago : 0;
        EXPECT_EQ(ride(), 0);
        const double waited = now() - started_;
        logger::flush();
        const auto lines = waited_lines();
        if (c.line) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), *c.line);
        } else {
            EXPECT_EQ(lines.size(), before);
            EXPECT_EQ(std::count(steps_.begin(), steps_.end(), "look"), 0) << "no wait, no look";
        }
        EXPECT_LT(waited, 26.0);
        ASSERT_GE(steps_.size(), 2u);
        EXPECT_EQ(steps_[steps_.size() - 3], "mount") << "the mount follows the settle, crowd or not";
    }
}

TEST_F(RideHome, TheCityComesFromTheSettingElseFromTheLastRestock) {
    struct Case {
        const char* setting;
        const char* last_restock;
        std::optional<std::string> walk;
        std::string line;
    };
    const Case cases[] = {
        {"Brightwater", "Ashford", "walk Brightwater", "riding home to 'Brightwater' (from the config)"},
        {"  Brightwater ", "", "walk Brightwater", "riding home to 'Brightwater' (from the config)"},
        {"", " Ashford ", "walk Ashford", "riding home to 'Ashford' (where this script shops)"},
        {"", "", std::nullopt,
         "no city to ride to \u2014 nothing is set in restock_npc_map and no restock has run this session, so nothing "
         "says where this script shops. Stopping here rather than walking to a map picked at random."},
        {"   ", "Ashford", std::nullopt,
         "no city to ride to \u2014 nothing is set in restock_npc_map and no restock has run this session, so nothing "
         "says where this script shops. Stopping here rather than walking to a map picked at random."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("setting '") + c.setting + "', last restock '" + c.last_restock + "'");
        steps_.clear();
        notes_.clear();
        config::set("restock_npc_map", std::string(c.setting));
        restock::detail::set_last_restock_map(c.last_restock);
        EXPECT_EQ(ride(), 0);
        std::vector<std::string> walks;
        for (const auto& s : steps_)
            if (s.rfind("walk ", 0) == 0) walks.push_back(s);
        EXPECT_EQ(walks, c.walk ? std::vector<std::string>{*c.walk} : std::vector<std::string>{});
        logger::flush();
        const auto lines = logged("public");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
        EXPECT_EQ(notes_.size(), c.walk ? 0u : 1u);
    }
    EXPECT_TRUE(said("Stopping here. I do not know which city to return to."));
}

TEST_F(RideHome, AFailedRideNotesAndWarnsWithThePositionAndStillExitsCleanly) {
    struct Case {
        const char* what;
        bool walk_ok;
        std::exception_ptr error;
        bool position_known;
        std::optional<std::string> failure_line;
    };
    const Case cases[] = {
        {"the walk gave up", false, nullptr, true, std::nullopt},
        {"the walk raised", true, std::make_exception_ptr(RuntimeError("door jammed")), true,
         "the ride home failed (RuntimeError('door jammed')) \u2014 stopping where we stand"},
        {"no position", false, nullptr, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes_.clear();
        walk_ok_ = c.walk_ok;
        walk_error_ = c.error;
        if (c.position_known)
            stand_at(57, 12, "Reed Marsh");
        else
            shared_state::reset_position();
        const std::size_t spoken_before = spoken().size();
        EXPECT_EQ(ride(), 0);
        const std::string where = c.position_known ? " at (57,12) on 'Reed Marsh'" : "";
        EXPECT_EQ(notes_, (std::vector<std::string>{"BUT THE RIDE HOME FAILED \u2014 stopped" + where}));
        logger::flush();
        const auto lines = logged("public");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "COULD NOT GET HOME \u2014 the session is over but the character is still out" + where +
                                    ", with combat switched off. Move it somewhere safe when you can.");
        if (c.failure_line) {
            EXPECT_EQ(lines[lines.size() - 2], *c.failure_line);
        }
        const auto words = spoken();
        ASSERT_EQ(words.size(), spoken_before + 2);
        EXPECT_EQ(words[spoken_before],
                  "Warning. The session is over, but I could not get back to the city. Your character is still out "
                  "in the field with combat off. Please move it.");
        EXPECT_EQ(words.back(), "Session finished, but not in the city.");
        ASSERT_FALSE(steps_.empty());
        EXPECT_EQ(steps_.back(), "card") << "the card is paused after a failed ride too";
    }
}

TEST_F(RideHome, OrdinaryErrorsOfTheGuardedStepsAreDroppedAndTheFinishGoesOn) {
    std::vector<std::string> dropped;
    seams_.install(quiet_error_sink(), [&](std::string_view tag, std::string_view step, const ErrorDescription& e) {
        dropped.push_back(std::string(tag) + "|" + std::string(step) + "|" + e.printable);
    });
    mount_error_ = std::make_exception_ptr(RuntimeError("bag did not open"));
    card_throws_ = true;
    crowd_throws_ = true;
    seams_.install(session::add_result_note_hook(), [](std::string_view) { throw RuntimeError("no statistics"); });
    walk_ok_ = false;
    EXPECT_EQ(ride(), 0);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Session finished, but not in the city.");
    // Each dropped error leaves its trace.
    EXPECT_EQ(dropped, (std::vector<std::string>{"public|count the monsters near|RuntimeError('snapshot torn')",
                                                 "public|mount for the ride home|RuntimeError('bag did not open')",
                                                 "public|note the failed ride|RuntimeError('no statistics')",
                                                 "public|pause the experience card|RuntimeError('panel did not open')"}));
}

TEST_F(RideHome, AnExitOrAnInterruptInsideAStepEndsTheRunThereWithoutTheClosingWords) {
    struct Case {
        const char* what;
        bool from_walk;
        std::exception_ptr error;
        int code;
    };
    const Case cases[] = {
        {"an abort during the walk", true, std::make_exception_ptr(ScriptExit{"Script aborted by user.", 0}), 0},
        {"Ctrl-C during the mount", false,
         std::make_exception_ptr(HostInterrupt(ForeignError("KeyboardInterrupt", "", "", nullptr, "KeyboardInterrupt()"))),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        steps_.clear();
        notes_.clear();
        walk_error_ = c.from_walk ? c.error : nullptr;
        mount_error_ = c.from_walk ? nullptr : c.error;
        const std::size_t spoken_before = spoken().size();
        try {
            session::ride_home_and_stop();
            ADD_FAILURE() << "the ride returned";
        } catch (const HostInterrupt& e) {
            EXPECT_FALSE(c.from_walk);
            EXPECT_EQ(e.error.kind(), "KeyboardInterrupt");
        } catch (const ScriptExit& e) {
            EXPECT_TRUE(c.from_walk);
            EXPECT_EQ(e.message, "Script aborted by user.");
        }
        EXPECT_EQ(spoken().size(), spoken_before) << "no warning, no closing words";
        EXPECT_TRUE(notes_.empty());
        EXPECT_EQ(std::count(steps_.begin(), steps_.end(), "card"), 0);
    }
}

TEST_F(RideHome, AUsedBudgetHandsOverToTheRideWhichEndsTheRun) {
    session::reset_session_budgets();
    config::set("farm_stop_after_hours", 1.0);
    seams_.install(session::farming_seconds_hook(), [] { return 3700.0; });
    seams_.install(patrol::neighbours::set_result_hook(), [](std::string_view) {});
    kill_at_ = now() - 100.0;  // within the budget's 180 s, past the settle's 6 s
    try {
        session::maybe_finish_public_farm();
        ADD_FAILURE() << "the check returned";
    } catch (const ScriptExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    session::reset_session_budgets();
    EXPECT_EQ(steps_, (std::vector<std::string>{"look", "mount", "walk Brightwater", "card"}));
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Session finished.");
}

}  // namespace
}  // namespace corvel::testing
