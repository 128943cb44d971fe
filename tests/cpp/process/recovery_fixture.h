#pragma once
// The recovery paths under test: the process fixture plus the neighbours a recovery asks (the
// internet probe, the agent link, the focus step, the speech stream) under the test's control, the
// game's last signal set by age, and the recovery state and latch at rest for each test.
#include <functional>
#include <stdexcept>

#include "agentlink/agentlink.h"
#include "combat/state.h"
#include "health/state_internal.h"
#include "process_fixture.h"
#include "shared_state/position.h"
#include "window/window.h"

namespace corvel::testing {

class RecoveryTest : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        seams_.install(process::host_internet_up_hook(), [this](double) { return internet_; });
        seams_.install(agentlink::is_attached_hook(), [this] { return attached_; });
        seams_.install(agentlink::attach_enumerate_only_hook(), [this] {
            ++reattaches_;
            return true;
        });
        seams_.install(window::focus_game_hook(), [this](const window::Hint&, int, double) {
            ++focuses_;
            return true;
        });
        seams_.install(process::speech_running_hook(), [] { return false; });  // speech cannot be judged: alive
        window::detail::reset_lock_state();
        rest();
    }
    void TearDown() override {
        rest();
        window::detail::reset_lock_state();
        ProcessTest::TearDown();
    }
    static void rest() {
        process::reset_recovery_run_state();
        process::set_manual_alarm_since(0.0);
        process::note_recovery_stage("");
        process::set_login_callback({});
        signal_age(std::nullopt);
    }
    // The game's newest signal `age` seconds ago (a kill); none at all with nullopt.
    static void signal_age(std::optional<double> age) {
        combat::combat_state().last_kill_time.store(age ? clock::monotonic() - *age : 0.0);
        shared_state::position().pos_live_time = 0.0;
        health::detail::state().hp_live_time = 0.0;
    }
    void lock_screen(bool locked) {
        os->session = FakePlatform::session_with(locked ? 0 : 1);
        window::detail::reset_lock_state();
    }
    Hwnd game_window(Pid pid = 5120) {
        os->exit_codes[pid] = 259;
        os->images[pid] = "orrin.exe";
        os->image_paths[pid] = "C:\\Games\\Vellmark\\orrin.exe";
        const Hwnd h = os->add("Vellmark", "SunAwtFrame", pid);
        os->fg = h;
        return h;
    }
    // The login routine answers from `answers` in turn (the last one repeats); counts its calls.
    void login_answers(std::vector<actions::LoginResult> answers) {
        process::set_login_callback([this, answers] {
            const std::size_t i = std::min<std::size_t>(logins_++, answers.size() - 1);
            return answers[i];
        });
    }

    bool internet_ = true;
    bool attached_ = true;
    int reattaches_ = 0;
    int focuses_ = 0;
    std::size_t logins_ = 0;
};

}  // namespace corvel::testing
