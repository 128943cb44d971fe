#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <optional>
#include <utility>
#include <chrono>
#include <thread>
#include <tuple>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "base/threads.h"
#include "config/config.h"
#include "config/unparsable.h"
#include "health/health.h"
#include "keyboard/keyboard.h"
#include "package/hotkey_actions.h"
#include "package/hotkeys.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "shared_state/position.h"
#include "stats/stats.h"
#include "agentlink/agentlink.h"
#include "../agentlink/fake_agent.h"
#include "../agentlink/fresh_link.h"
#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"

namespace corvel::testing {
namespace {

namespace pk = package;
using Keys = std::set<int>;

constexpr int CTRL = 17, SHIFT = 16, LCTRL = 162, RCTRL = 163;
constexpr int F8 = 119, F9 = 120, F10 = 121, F11 = 122, F12 = 123;

// ---- the listener --------------------------------------------------------------------------------

// A desktop whose held keys follow a script of frames, one frame per poll; the pump's sleep moves to
// the next frame and sets the abort flag after the last, so each run is a fixed number of passes.
class ScriptedKeys : public FakePlatform {
public:
    std::vector<Keys> frames;
    std::size_t pass = 0;
    std::vector<int> asked;
    bool fail = false;

    std::int16_t async_key_state(int vk) override {
        std::lock_guard g(mu);
        if (fail) throw OSError("GetAsyncKeyState unavailable");
        asked.push_back(vk);
        const bool down = pass < frames.size() && frames[pass].count(vk);
        // Windows sets the low bit for "pressed since the last call"; only bit 0x8000 counts.
        return static_cast<std::int16_t>(down ? 0x8001 : 0x0001);
    }
    std::vector<std::vector<int>> batches;
    std::vector<std::int16_t> async_key_states(const std::vector<int>& vks) override {
        {
            std::lock_guard g(mu);
            batches.push_back(vks);
        }
        return FakePlatform::async_key_states(vks);
    }
    void next() {
        std::lock_guard g(mu);
        if (++pass >= frames.size()) pk::set_abort_flag(true);
    }
};

class Listener : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        keyboard::install_hooks();  // the hotkey settings are judged by the keyboard's hotkey parse
        config::reset_unparsable();
        keys_ = std::make_shared<ScriptedKeys>();
        platform::install(keys_);
        pk::set_abort_flag(false);
        pk::pump::set_sleep_for_tests([this](double s) {
            sleeps_.push_back(s);
            keys_->next();
        });
        actions_.background = [this] { calls_.push_back("background"); };
        actions_.mute = [this] { calls_.push_back("mute"); };
        actions_.stop = [this] { calls_.push_back("stop"); };
        actions_.pause = [this] { calls_.push_back("pause"); };
        actions_.status = [this] { calls_.push_back("status"); };
    }
    void TearDown() override {
        pk::pump::set_sleep_for_tests(nullptr);
        platform::install(nullptr);
        pk::set_abort_flag(false);
        config::reset_unparsable();
        LoggerTest::TearDown();
    }
    // Runs the listener over the frames and returns the actions' calls, with the pass of each.
    std::vector<std::string> run(std::vector<Keys> frames) {
        keys_->frames = std::move(frames);
        auto actions = actions_;
        auto mark = [this](std::function<void()> f) {
            return [this, f] {
                const std::size_t before = calls_.size();
                auto stamp = [&] {
                    if (calls_.size() > before) calls_.back() += "@" + std::to_string(keys_->pass);
                };
                try {
                    f();
                } catch (...) {
                    stamp();
                    throw;
                }
                stamp();
            };
        };
        actions.background = mark(actions.background);
        actions.mute = mark(actions.mute);
        actions.stop = mark(actions.stop);
        actions.pause = mark(actions.pause);
        actions.status = mark(actions.status);
        pk::run_bg_hotkey_listener(actions);
        return calls_;
    }
    std::vector<std::string> bg_lines() {
        std::vector<std::string> out;
        for (const auto& l : console_lines())
            if (l.rfind("[bg]  ", 0) == 0) out.push_back(l.substr(6));
        return out;
    }

    std::shared_ptr<ScriptedKeys> keys_;
    pk::HotkeyActions actions_;
    std::vector<std::string> calls_;
    std::vector<double> sleeps_;
};

using V = std::vector<std::string>;

TEST_F(Listener, DefaultsAnnouncedAtStartAndStoppedLineAtEnd) {
    EXPECT_EQ(run({{}, {}}), V{});
    EXPECT_EQ(bg_lines(), (V{"Hotkey listener active: Ctrl+F12 (background mode), Ctrl+F11 (mute the game), "
                             "Ctrl+F10 (stop the bot), Ctrl+F9 (pause / resume), Ctrl+F8 (say the status).",
                             "Hotkey listener stopped."}));
    EXPECT_EQ(speech_->spoken(), V{"Background mode hotkey ready: Ctrl+F12."});
    EXPECT_EQ(sleeps_, (std::vector<double>{0.05, 0.05}));
    // One batched ask per poll for every key of the five combinations, each once, ascending: one
    // round trip on the stand-in desktop however many combinations there are.
    const std::vector<int> watched{CTRL, F8, F9, F10, F11, F12};
    EXPECT_EQ(keys_->batches, (std::vector<std::vector<int>>{watched, watched}));
}

TEST_F(Listener, ActsOnPressEdgeOnlyHoldingDoesNotRepeat) {
    std::vector<Keys> frames = {{}};
    for (int i = 0; i < 60; ++i) frames.push_back({CTRL, F9});  // three seconds held
    frames.push_back({CTRL});                                  // F9 let go, Ctrl stays
    frames.push_back({CTRL, F9});
    frames.push_back({CTRL, F9});
    frames.push_back({F9});  // Ctrl let go: the combination is up
    frames.push_back({CTRL, F9});
    EXPECT_EQ(run(frames), (V{"pause@1", "pause@62", "pause@65"}));
}

TEST_F(Listener, SideSpecificModifierNeedsThatSide) {
    config::set("pause_hotkey", std::string("lctrl+f9"));
    // Windows reports the sideless code with either side; the fake does what the frames say.
    EXPECT_EQ(run({{CTRL, RCTRL, F9}, {}, {CTRL, LCTRL, F9}, {}, {CTRL, RCTRL, F9}, {CTRL, RCTRL, F10}}),
              (V{"pause@2", "stop@5"}));
}

TEST_F(Listener, ExtraKeysHeldDoNotMatterAndSharedKeysFireInOrder) {
    EXPECT_EQ(run({{CTRL, SHIFT, F10}, {}, {CTRL, F8, F9, F10, F11, F12}}),
              (V{"stop@0", "background@2", "mute@2", "stop@2", "pause@2", "status@2"}));
}

TEST_F(Listener, BackgroundKeyOnlyAnnounces) {
    pk::HotkeyActions real = pk::default_hotkey_actions();
    actions_.background = [&] {
        real.background();
        calls_.push_back("background");
    };
    EXPECT_EQ(run({{CTRL, F12}, {CTRL, F12}}), V{"background@0"});
    const auto lines = bg_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "background mode is always on now \u2014 there is no other mode"),
              lines.end());
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "Background mode is always on.");
    EXPECT_FALSE(pk::background_mode());
}

// A mute, stop, pause or status key the bot cannot read must not leave the user without it: the
// setting's default key does the job, and the user hears so once, in the start's review's words (the
// review runs before the listener), never a second time in the listener's.
struct UnreadableKeyCase {
    const char* setting;
    const char* value;
    Keys default_keys;
    const char* action;
    const char* said;
};
class UnreadableActionKey : public Listener, public ::testing::WithParamInterface<UnreadableKeyCase> {};

TEST_P(UnreadableActionKey, FallsBackToItsDefaultSaidOnceInTheReviewsWords) {
    const UnreadableKeyCase& c = GetParam();
    config::set(c.setting, std::string(c.value));
    std::vector<std::string> noted;
    auto seam = config::unparsable_hook().install(
        [&](const config::Unparsable& u) { noted.push_back(config::unparsable_line(u)); });
    config::review_settings();
    EXPECT_EQ(run({{}, c.default_keys}), V{std::string(c.action) + "@1"});
    EXPECT_EQ(noted, V{c.said});
    const auto lines = bg_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Hotkey listener active: Ctrl+F12 (background mode), Ctrl+F11 (mute the game), "
                        "Ctrl+F10 (stop the bot), Ctrl+F9 (pause / resume), Ctrl+F8 (say the status).");
    EXPECT_EQ(speech_->spoken(), V{"Background mode hotkey ready: Ctrl+F12."});
}

INSTANTIATE_TEST_SUITE_P(
    Listener, UnreadableActionKey,
    ::testing::Values(
        UnreadableKeyCase{"mute_hotkey", "ctrl+nosuchkey", {CTRL, F11}, "mute",
                          "mute_hotkey ctrl+nosuchkey is not a key; the bot uses Ctrl+F11."},
        UnreadableKeyCase{"stop_hotkey", "ctrl+banana", {CTRL, F10}, "stop",
                          "stop_hotkey ctrl+banana is not a key; the bot uses Ctrl+F10."},
        UnreadableKeyCase{"pause_hotkey", "ctrl+f99", {CTRL, F9}, "pause",
                          "pause_hotkey ctrl+f99 is not a key; the bot uses Ctrl+F9."},
        UnreadableKeyCase{"status_hotkey", "+", {CTRL, F8}, "status",
                          "status_hotkey + is not a key; the bot uses Ctrl+F8."}),
    [](const auto& info) { return std::string(info.param.action); });

TEST_F(Listener, EmptyActionSettingMeansItsDefaultSilently) {
    config::set("status_hotkey", std::string(""));
    EXPECT_EQ(run({{CTRL, F8}}), V{"status@0"});
    EXPECT_EQ(speech_->spoken(), V{"Background mode hotkey ready: Ctrl+F12."});
}

TEST_F(Listener, InvalidBackgroundKeyFallsBackLoudly) {
    config::set("bg_hotkey", std::string(""));
    config::set("stop_hotkey", std::string("shift+f1"));
    EXPECT_EQ(run({{CTRL, F12}, {CTRL, F11}, {SHIFT, 112}}), (V{"background@0", "mute@1", "stop@2"}));
    const auto lines = bg_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid bg_hotkey '': hotkey is empty. Falling back to ctrl+f12.");
    EXPECT_EQ(lines[1], "Hotkey listener active: Ctrl+F12 (background mode), Ctrl+F11 (mute the game), "
                        "Shift+F1 (stop the bot), Ctrl+F9 (pause / resume), Ctrl+F8 (say the status).");
}

TEST_F(Listener, FailingActionIsLoggedAndThePassGoesOn) {
    actions_.stop = [this] {
        calls_.push_back("stop");
        throw RuntimeError("boom");
    };
    EXPECT_EQ(run({{CTRL, F9, F10}, {CTRL, F10}}), (V{"stop@0", "pause@0"}));
    const auto lines = bg_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "hotkey action failed: RuntimeError('boom')"), lines.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Hotkey listener stopped.");
}

TEST_F(Listener, StopActionFinishesItsPassThenEnds) {
    actions_.stop = [this] {
        calls_.push_back("stop");
        pk::set_abort_flag(true);
    };
    keys_->frames = {{CTRL, F8, F9, F10}, {CTRL, F8, F9, F10}, {}};
    EXPECT_EQ(run(keys_->frames), (V{"stop@0", "pause@0", "status@0"}));
    EXPECT_EQ(keys_->pass, 1u);  // no second pass
}

TEST_F(Listener, BrokenKeyStateEndsWithoutTheStoppedLine) {
    keys_->fail = true;
    EXPECT_THROW(run({{}}), OSError);
    for (const auto& l : bg_lines()) EXPECT_NE(l, "Hotkey listener stopped.");
}

TEST_F(Listener, OneThreadWhileAliveAndAFreshOneAfterStop) {
    pk::pump::set_sleep_for_tests([](double) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    keys_->frames.assign(1, Keys{});
    pk::start_bg_hotkey_listener();
    auto first = pk::bg_hotkey_thread();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "corvel-bg-hotkey");
    pk::start_bg_hotkey_listener();
    EXPECT_EQ(pk::bg_hotkey_thread(), first);
    pk::set_abort_flag(true);
    ASSERT_TRUE(first->join(5.0));
    ASSERT_FALSE(bg_lines().empty());
    EXPECT_EQ(bg_lines().back(), "Hotkey listener stopped.");
    pk::set_abort_flag(false);
    pk::start_bg_hotkey_listener();
    auto second = pk::bg_hotkey_thread();
    EXPECT_NE(second, first);
    pk::set_abort_flag(true);
    ASSERT_TRUE(second->join(5.0));
}

// A desktop that can wait for a key to change, as the stand-in's can: a wait returns when the held keys
// are no longer what the listener saw, when woken, or at its time-out.
class WaitingKeys : public FakePlatform {
public:
    std::mutex m;
    std::condition_variable changed;
    Keys held;
    bool woken = false;
    int waits = 0, wakes = 0;
    std::vector<double> timeouts;

    std::vector<std::int16_t> states(const std::vector<int>& vks) {
        std::vector<std::int16_t> out;
        for (int vk : vks) out.push_back(static_cast<std::int16_t>(held.count(vk) ? 0x8000 : 0));
        return out;
    }
    std::vector<std::int16_t> async_key_states(const std::vector<int>& vks) override {
        std::lock_guard g(m);
        return states(vks);
    }
    std::optional<std::vector<std::int16_t>> wait_key_states(const std::vector<int>& vks,
                                                             const std::vector<std::int16_t>& seen,
                                                             double timeout) override {
        std::unique_lock g(m);
        ++waits;
        timeouts.push_back(timeout);
        changed.wait_for(g, std::chrono::duration<double>(timeout), [&] { return woken || states(vks) != seen; });
        if (std::exchange(woken, false)) return std::nullopt;
        return states(vks);  // changed, or the time-out
    }
    void wake_key_waits() override {
        {
            std::lock_guard g(m);
            woken = true;
            ++wakes;
        }
        changed.notify_all();
    }
    void hold(Keys keys) {
        {
            std::lock_guard g(m);
            held = std::move(keys);
        }
        changed.notify_all();
    }
    int wait_count() {
        std::lock_guard g(m);
        return waits;
    }
};

class WaitingListener : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        keys_ = std::make_shared<WaitingKeys>();
        platform::install(keys_);
        pk::set_abort_flag(false);
        pk::pump::set_sleep_for_tests([this](double) { ++sleeps_; });
        actions_.pause = [this] {
            std::lock_guard g(calls_m_);
            ++pauses_;
        };
    }
    void TearDown() override {
        pk::set_abort_flag(true);
        if (thread_.joinable()) thread_.join();
        pk::pump::set_sleep_for_tests(nullptr);
        platform::install(nullptr);
        pk::set_abort_flag(false);
        LoggerTest::TearDown();
    }
    void start() {
        thread_ = std::thread([this] { pk::run_bg_hotkey_listener(actions_); });
    }
    bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    int pauses() {
        std::lock_guard g(calls_m_);
        return pauses_;
    }

    std::shared_ptr<WaitingKeys> keys_;
    pk::HotkeyActions actions_;
    std::mutex calls_m_;
    int pauses_ = 0;
    std::atomic<int> sleeps_{0};
    std::thread thread_;
};

TEST_F(WaitingListener, RestsInOneWaitUntilAKeyChangesAndNeverPolls) {
    start();
    ASSERT_TRUE(eventually([&] { return keys_->wait_count() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // four poll periods with nothing pressed
    EXPECT_EQ(keys_->wait_count(), 1);
    EXPECT_EQ(sleeps_.load(), 0);
    keys_->hold({CTRL, F9});
    ASSERT_TRUE(eventually([&] { return pauses() == 1 && keys_->wait_count() == 2; }));
    keys_->hold({});  // let go: one more pass, no action
    ASSERT_TRUE(eventually([&] { return keys_->wait_count() == 3; }));
    keys_->hold({CTRL, F9});
    ASSERT_TRUE(eventually([&] { return pauses() == 2; }));
    EXPECT_EQ(sleeps_.load(), 0);
    std::lock_guard g(keys_->m);
    for (double t : keys_->timeouts) EXPECT_EQ(t, pk::BG_HOTKEY_WAIT_SEC);
}

TEST_F(WaitingListener, AStopEndsTheWaitAtOnce) {
    start();
    ASSERT_TRUE(eventually([&] { return keys_->wait_count() == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    pk::set_abort_flag(true);  // the wait itself would last BG_HOTKEY_WAIT_SEC
    thread_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(keys_->wakes, 1);
    const auto lines = console_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[bg]  Hotkey listener stopped.");
}

// ---- the actions ---------------------------------------------------------------------------------

class Actions : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        pk::set_background_mode(false);
        shared_state::reset_position();  // the status line speaks the map: none known here
    }
    void TearDown() override {
        pk::set_background_mode(false);
        keyboard::set_background_mode(false);
        agentlink::stop();
        LoggerTest::TearDown();
    }
    bool logged(const std::string& line) {
        const auto lines = console_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(Actions, PauseTogglesTheFlagAndSpeaksOnlyOnResume) {
    pk::hotkey_pause();
    EXPECT_EQ(config::get("game_paused"), "True");
    EXPECT_TRUE(speech_->spoken().empty());
    EXPECT_TRUE(logged("[bg]  pause hotkey pressed \u2014 game_paused=True"));
    pk::hotkey_pause();
    EXPECT_EQ(config::get("game_paused"), "False");
    EXPECT_EQ(speech_->spoken(), V{"Resuming."});
    EXPECT_TRUE(logged("[bg]  pause hotkey pressed \u2014 game_paused=False"));
    config::set("game_paused", std::string("true"));  // not exactly "True": running
    pk::hotkey_pause();
    EXPECT_EQ(config::get("game_paused"), "True");
    EXPECT_EQ(speech_->spoken(), V{"Resuming."});
}

TEST_F(Actions, StatusSpeaksTheSummaryOrComposesTheLine) {
    struct Case {
        const char* name;
        std::function<std::string()> summary;
        std::function<std::optional<long long>()> kills;
        long long hp;
        bool paused, background;
        const char* want;
    };
    const Case cases[] = {
        {"nothing yet", [] { return std::string(); }, [] { return std::nullopt; }, 0, false, false,
         "health 0, running, foreground"},
        {"summary wins", [] { return std::string("1 hour, 40 kills."); }, [] { return 40LL; }, 900, true, true,
         "1 hour, 40 kills."},
        {"composed", [] { return std::string(); }, [] { return 12LL; }, 4100, true, true,
         "12 kills, health 4100, paused, background"},
        {"failing fields left out", [] () -> std::string { throw RuntimeError("no stats"); },
         []() -> std::optional<long long> { throw KeyError("kills"); }, 7, false, false,
         "health 7, running, foreground"},
    };
    for (const auto& c : cases) {
        const long long hp = c.hp;
        auto summary = stats::speak_summary_hook().install(c.summary);
        auto kills = stats::kills_hook().install(c.kills);
        auto hp_now = health::hp_current_hook().install([hp] { return hp; });
        config::set("game_paused", std::string(c.paused ? "True" : "False"));
        pk::set_background_mode(c.background);
        pk::hotkey_status();
        ASSERT_FALSE(speech_->spoken().empty());
        EXPECT_EQ(speech_->spoken().back(), c.want) << c.name;
    }
}

class WithAgent : public Actions {
protected:
    void SetUp() override {
        Actions::SetUp();
        config::set("agent_host", std::string("127.0.0.1"));
        config::set("agent_port", static_cast<int64_t>(agent_.port()));
    }
    // Answers ping, the speech statistics with `muted`, and mute with `mute_reply` ("": refused).
    void answer(bool muted, std::string mute_reply) {
        agent_.respond([muted, mute_reply](const FakeAgent::Request& r) -> std::optional<std::vector<std::string>> {
            if (r.method == "ping") return FakeAgent::lines({r.id + " OK pong"});
            if (r.method == "speechstats")
                return FakeAgent::lines({r.id + " OK " + agentlink::enc(muted ? "muted=true" : "muted=false")});
            if (r.method == "mute") return FakeAgent::lines({mute_reply.empty() ? r.id + " OK" : r.id + " OK " + mute_reply});
            return FakeAgent::lines({r.id + " OK " + r.method});
        });
    }
    void attach() {
        ASSERT_TRUE(corvel::testing::start_link_fresh());
    }
    int requests(const std::string& method) {
        int n = 0;
        for (const auto& r : agent_.requests()) n += r.method == method;
        return n;
    }
    FakeAgent agent_;
};

TEST_F(WithAgent, MuteSaysWhatChanged) {
    const std::tuple<bool, const char*, const char*> cases[] = {
        {false, "1", "Game speech muted."},
        {true, "0", "Game speech on."},
        {false, "", "Could not change the game speech. Is the game running?"},
    };
    answer(false, "1");
    attach();
    for (const auto& [muted, reply, want] : cases) {
        answer(muted, reply);
        pk::toggle_game_speech();
        ASSERT_FALSE(speech_->spoken().empty());
        EXPECT_EQ(speech_->spoken().back(), want);
    }
}

TEST_F(WithAgent, BackgroundModeTurnsOnOnceThroughTheAgent) {
    answer(false, "1");
    attach();
    pk::toggle_background_mode();
    EXPECT_TRUE(pk::background_mode());
    EXPECT_TRUE(keyboard::background_mode());
    EXPECT_EQ(config::get("background_mode"), "True");
    EXPECT_EQ(requests("activate"), 1);
    EXPECT_EQ(speech_->spoken(), V{"Background mode enabled."});
    EXPECT_TRUE(logged("[bg]  ENABLED - you can switch windows freely."));
    pk::toggle_background_mode();  // already on: nothing at all
    EXPECT_EQ(requests("activate"), 1);
    EXPECT_EQ(speech_->spoken(), V{"Background mode enabled."});
}

}  // namespace
}  // namespace corvel::testing
