// The death handler on the dispatching thread: which lines are deaths, what an accepted death stops
// and hands to the recovery thread, a recovery thread that cannot start, and arming twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_fixture.h"
#include "actions/coordination.h"
#include "shared_state/errands.h"
#include "actions/script_host.h"
#include "actions/session_state.h"
#include "base/clock.h"
#include "base/errors.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/pets.h"
#include "keyboard/keyboard.h"
#include "memsafe/memsafe.h"
#include "patrol/vision_deaths.h"
#include "session/death.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

namespace se = corvel::session;

class DeathHandler : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        seams_.install(memsafe::safe_to_read_hook(), [this](std::string_view purpose) {
            EXPECT_EQ(purpose, se::DEATH_HP_PURPOSE);
            return gate_open_;
        });
        seams_.install(memsafe::note_result_hook(), [](bool) {});
        seams_.install(se::start_recovery_hook(), [this](std::string name, std::function<void()>) {
            started_.push_back(name);
            if (start_fails_) throw RuntimeError("can't start new thread");
            return std::shared_ptr<threads::Thread>();
        });
        health::enable_regen();
        health::disable_pet_regen();
        health::disable_pet_food();
        // No position line heard yet: one from an earlier test on the same manual clock would look
        // like a respawn that took.
        shared_state::position().spoken_pos_time.store(0.0);
        evt_ = se::enable_auto_resurrect();
    }
    void TearDown() override {
        se::disable_auto_resurrect();
        // No recovery thread ran to set it: the patrol's tests after these wait on this very event.
        if (auto evt = actions::auto_resurrect_event()) evt->event.set();
        shared_state::death_recovering().clear();
        health::disable_regen();
        patrol::reset_deaths_for_tests();
        shared_state::position().spoken_pos_time.store(0.0);
        keyboard::close_key_downs(false);  // a recovery that gave up closed them
        SessionTest::TearDown();
    }

    bool gate_open_ = true;
    bool start_fails_ = false;
    std::vector<std::string> started_;
    std::shared_ptr<actions::ResurrectEvent> evt_;
};

TEST_F(DeathHandler, AKillLineIsADeathUnlessTheMemorySaysTheCharacterLives) {
    const struct Case {
        const char* name;
        const char* line;
        bool gate_open;
        std::optional<long long> hp;
        bool accepted;
        bool read;  // the HP was asked for
    } cases[] = {
        {"an old kill line read out again", "You were killed by Forest Wolf", true, 1500, false, true},
        {"exactly 1000 HP", "You were killed by Forest Wolf", true, 1000, true, true},
        {"no HP answer", "You were killed by Forest Wolf", true, std::nullopt, true, true},
        {"the gate refuses", "You were killed by Forest Wolf", false, 1500, true, false},
        {"the respawn menu needs no read", "Please select your respawn method", true, 1500, true, false},
        {"a kill line not at the start", "Bob: You were killed by Forest Wolf", true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        evt_->event.set();
        shared_state::death_recovering().clear();
        hp_reads_ = 0;
        started_.clear();
        gate_open_ = c.gate_open;
        hp_ = c.hp;
        const long long gen = shared_state::death_generation();
        speech::inject(c.line);
        EXPECT_EQ(!evt_->event.is_set(), c.accepted);
        EXPECT_EQ(shared_state::is_death_recovering(), c.accepted);
        EXPECT_EQ(shared_state::death_generation(), gen + (c.accepted ? 1 : 0));
        EXPECT_EQ(started_, c.accepted ? std::vector<std::string>{se::RECOVERY_THREAD} : std::vector<std::string>{});
        EXPECT_EQ(hp_reads_, c.read ? 1 : 0);
    }
    const auto lines = logged("death");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "ignored a 'you were killed' line \u2014 memory HP reads 1500 (alive); this is a re-read of old chat "
              "history, not a death");
}

TEST_F(DeathHandler, AnAcceptedDeathStopsTheWorkAndForgetsTheMount) {
    health::enable_pet_auto_activate();  // also pet regen and pet food
    actions::set_fb_mounted(true);
    actions::set_fb_verified(true);
    speech::inject("You were killed by Vampire Elder");
    EXPECT_FALSE(health::regen_enabled());
    EXPECT_FALSE(health::pet_regen_enabled());
    EXPECT_FALSE(health::pet_food_enabled());
    EXPECT_FALSE(health::pet_auto_activate());
    EXPECT_FALSE(actions::fb_mounted());
    EXPECT_FALSE(actions::fb_verified());
    // The kill line that arrives during the recovery is no second death.
    speech::inject("You were killed by Vampire Elder");
    EXPECT_EQ(started_.size(), 1u);
    health::disable_pet_auto_activate();
}

TEST_F(DeathHandler, TheDeathLineNamesThePlaceOrAQuestionMarkForWhatIsNotKnown) {
    const struct Case {
        const char* name;
        int x, y;
        const char* map;
        const char* line;
    } cases[] = {
        {"before the first position", 0, 0, "",
         "character DIED at (?,?) map=? \u2014 starting respawn recovery"},
        {"on a known tile", 120, 7, "Fertile Wilds",
         "character DIED at (120,7) map='Fertile Wilds' \u2014 starting respawn recovery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        evt_->event.set();
        shared_state::death_recovering().clear();
        shared_state::reset_position();
        if (c.x != 0 || c.y != 0) {
            std::lock_guard g(shared_state::info_lock);
            shared_state::store_tile_locked(c.x, c.y);
        }
        shared_state::set_current_map(c.map);
        speech::inject("Please select your respawn method");
        const auto lines = logged("death");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
    shared_state::reset_position();
}

TEST_F(DeathHandler, ARecoveryThatCannotStartGivesEverythingBack) {
    start_fails_ = true;
    const long long gen = shared_state::death_generation();
    speech::inject("You were killed by Forest Wolf");
    EXPECT_TRUE(evt_->event.is_set()) << "chat, the patrol and the menu flows must not wait for ever";
    EXPECT_FALSE(shared_state::is_death_recovering());
    EXPECT_FALSE(actions::death_recovery_running());
    EXPECT_TRUE(health::regen_enabled()) << "on at the death: on again";
    EXPECT_FALSE(health::pet_regen_enabled()) << "off at the death: left off";
    EXPECT_EQ(shared_state::death_generation(), gen + 1);
    bool said = false;
    for (const auto& l : logged("death"))
        said = said || l.rfind("could not start the death recovery (RuntimeError(\"can't start new thread\"))", 0) == 0;
    EXPECT_TRUE(said);
    // The next death is heard again.
    start_fails_ = false;
    speech::inject("Please select your respawn method");
    EXPECT_FALSE(evt_->event.is_set());
    EXPECT_EQ(started_.size(), 2u);
}

TEST_F(DeathHandler, ArmingTwiceKeepsOnePairOfHandlersAndTheLatestRoutine) {
    const std::size_t handlers = speech::handler_count();
    int first = 0, second = 0;
    auto a = se::enable_auto_resurrect({[&first] { ++first; }, nullptr});
    auto b = se::enable_auto_resurrect({[&second] { ++second; }, nullptr});
    EXPECT_EQ(a, evt_);
    EXPECT_EQ(b, evt_);
    EXPECT_EQ(speech::handler_count(), handlers);
    evt_->on_resume().call();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    se::disable_auto_resurrect();
    EXPECT_EQ(speech::handler_count(), handlers - 2);
    se::disable_auto_resurrect();  // disarmed already: nothing happens
    EXPECT_EQ(speech::handler_count(), handlers - 2);
    EXPECT_NE(se::enable_auto_resurrect(), evt_) << "arming after a disarm makes a new event";
}

// The recovery on a thread of its own, as in the game: the respawn script is scripted by the test.
class DeathOnTheWayBack : public DeathHandler {
protected:
    void SetUp() override {
        DeathHandler::SetUp();
        seams_.install(se::start_recovery_hook(), [this](std::string, std::function<void()> body) {
            recovery_ = std::thread([body = std::move(body)] {
                try {
                    body();
                } catch (...) {
                }
            });
            return std::shared_ptr<threads::Thread>();
        });
        seams_.install(actions::run_script_hook(), [this](const std::string& script) {
            EXPECT_EQ(script, se::RESPAWN_SCRIPT);
            ++respawns_;
            city_position_line();
        });
    }
    // The respawn took: the game speaks the city's position line.
    void city_position_line() {
        clock_->advance(0.5);
        shared_state::position().spoken_pos_time.store(clock::monotonic());  // as the position handler does
    }
    void TearDown() override {
        if (recovery_.joinable()) recovery_.join();
        DeathHandler::TearDown();
    }
    void wait_recovery_end() {
        ASSERT_TRUE(evt_->event.wait(30.0)) << "the recovery ends";
        recovery_.join();
    }
    std::thread recovery_;
    std::atomic<int> respawns_{0};
};

TEST_F(DeathOnTheWayBack, ADeathWhileTheResumeWalksIsPublishedToEveryWalkerAtOnceAndSpoken) {
    struct Seen {
        long long gen_rise = 0;
        bool recovering = false;
        bool walk_must_end = false;
    } seen;
    const long long gen0 = shared_state::death_generation();
    se::enable_auto_resurrect({[&] {
                                   const long long token = shared_state::death_generation();  // the journey begins
                                   speech::inject("Please select your respawn method");  // dead again on the way
                                   // What a walker's next poll sees, before the routine has returned.
                                   seen = {shared_state::death_generation() - token, shared_state::is_death_recovering(),
                                           shared_state::death_ends_walk(token)};
                               },
                               nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    EXPECT_EQ(seen.gen_rise, 1) << "the generation rises at the death, not after the routine returns";
    EXPECT_TRUE(seen.recovering);
    EXPECT_TRUE(seen.walk_must_end);
    EXPECT_EQ(shared_state::death_generation(), gen0 + 2) << "one rise for each death, none twice";
    EXPECT_EQ(respawns_.load(), 2);
    const auto said = speech_->spoken();
    EXPECT_NE(std::find(said.begin(), said.end(), "Died again on the way back. Resurrecting."), said.end());
    EXPECT_FALSE(shared_state::is_death_recovering());
}

TEST_F(DeathOnTheWayBack, AMenuLineAfterTheRecoveryEndedIsANewDeathNotAStaleRound) {
    se::enable_auto_resurrect({[] {}, nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    EXPECT_FALSE(shared_state::is_death_recovering()) << "nothing of the walk-home round is left set";
    const long long gen = shared_state::death_generation();
    speech::inject("Please select your respawn method");
    EXPECT_EQ(shared_state::death_generation(), gen + 1);
    wait_recovery_end();
    EXPECT_EQ(respawns_.load(), 2);
}

TEST_F(DeathOnTheWayBack, ADeathOnceTheRespawnTookIsADeathAgainBeforeTheRespawnScriptReturns) {
    // The first run: the menu line that follows the kill line, the respawn taking (the game speaks the
    // city's position line), then dead again while the script still waits for the map.
    seams_.install(actions::run_script_hook(), [this](const std::string&) {
        const bool first = respawns_.fetch_add(1) == 0;
        if (first) speech::inject("Please select your respawn method");
        city_position_line();
        if (!first) return;
        clock_->advance(0.5);
        speech::inject("You were killed by Bog Lurker");
        speech::inject("Please select your respawn method");
    });
    int resumed = 0;
    se::enable_auto_resurrect({[&resumed] { ++resumed; }, nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    EXPECT_EQ(respawns_.load(), 2) << "the second death is respawned before the resume routine walks";
    EXPECT_EQ(resumed, 1);
    const auto lines = logged("death");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "died AGAIN on the way home \u2014 running the respawn once more (round 2)"),
              lines.end());
    const auto said = speech_->spoken();
    EXPECT_NE(std::find(said.begin(), said.end(), "Died again on the way back. Resurrecting."), said.end());
}

TEST_F(DeathOnTheWayBack, TheMenuLineOfTheDeathItselfIsNoSecondDeath) {
    // The prompt the game says again while the menu is untouched, before any respawn took.
    seams_.install(actions::run_script_hook(), [this](const std::string&) {
        ++respawns_;
        speech::inject("Please select your respawn method");
        clock_->advance(10.0);
        speech::inject("Please select your respawn method");
        city_position_line();
    });
    se::enable_auto_resurrect({[] {}, nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    EXPECT_EQ(respawns_.load(), 1);
    const auto said = speech_->spoken();
    EXPECT_EQ(std::find(said.begin(), said.end(), "Died again on the way back. Resurrecting."), said.end());
}

TEST_F(DeathOnTheWayBack, ARespawnWithNoSignOfLifeRunsAgainThenSaysSoOnceAndStopsTheRun) {
    seams_.install(actions::run_script_hook(), [this](const std::string&) {
        ++respawns_;
        speech::inject("Please select your respawn method");  // the menu still up, said again
    });
    int stops = 0;
    seams_.install(shared_state::stop_run_hook(), [&stops] {
        EXPECT_TRUE(shared_state::is_death_recovering()) << "the run ends before anything may press again";
        ++stops;
    });
    int resumed = 0;
    se::enable_auto_resurrect({[&resumed] { ++resumed; }, nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    EXPECT_EQ(respawns_.load(), 1 + se::RESPAWN_RERUNS);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(resumed, 0);
    const auto said = speech_->spoken();
    EXPECT_EQ(std::count(said.begin(), said.end(), se::RESPAWN_DID_NOT_TAKE), 1);
    EXPECT_EQ(std::find(said.begin(), said.end(), "Died again on the way back. Resurrecting."), said.end())
        << "the prompt said again is no new death";
    EXPECT_FALSE(health::regen_enabled()) << "a stopped run switches no care back on";
}

TEST_F(DeathOnTheWayBack, FromTheGiveUpLineOnNoKeyGoesDown) {
    constexpr int VK_R = 82;  // the health thread's stat poll, the key that slipped through
    seams_.install(actions::run_script_hook(), [this](const std::string&) { ++respawns_; });
    seams_.install(shared_state::stop_run_hook(), [] {});
    struct AtTheLine {
        std::atomic<bool> heard{false};
        std::atomic<bool> down_reached{false};
    };
    auto at_line = std::make_shared<AtTheLine>();
    FakePlatform* desktop = &*os;
    speech_->on_speak = [at_line, desktop](const std::string& text) {
        if (text != se::RESPAWN_DID_NOT_TAKE) return;
        // Another thread's press as the line is said.
        keyboard::press_vk(VK_R, true);
        keyboard::press_vk(VK_R, false);
        for (const auto& in : desktop->sent())
            if (in.vk == VK_R && (in.flags & keyboard::KEYEVENTF_KEYUP) == 0) at_line->down_reached.store(true);
        at_line->heard.store(true);
    };
    se::enable_auto_resurrect({[] {}, nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    speech_->on_speak = nullptr;
    ASSERT_TRUE(at_line->heard.load());
    EXPECT_FALSE(at_line->down_reached.load()) << "the run stands down before it says it gave up";
    const auto sent = os->sent();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& in) {
        return in.vk == VK_R && (in.flags & keyboard::KEYEVENTF_KEYUP) != 0;
    })) << "a key-up still goes";
}

TEST_F(DeathOnTheWayBack, AnHpAboveZeroIsASignOfLifeToo) {
    seams_.install(actions::run_script_hook(), [this](const std::string&) {
        ++respawns_;
        hp_ = 1800;  // the respawn took; its position line is not heard yet
    });
    int resumed = 0;
    se::enable_auto_resurrect({[&resumed] { ++resumed; }, nullptr});
    speech::inject("You were killed by Forest Wolf");
    wait_recovery_end();
    EXPECT_EQ(respawns_.load(), 1);
    EXPECT_EQ(resumed, 1);
}

}  // namespace
}  // namespace corvel::testing
