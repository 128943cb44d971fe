// corvel.process: the game's executable, launch and kill, the screen reader's liveness and restart,
// the game's signals and the network hold. Every call that asks the desktop, starts a program or waits
// runs without the interpreter lock.
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "actions/menu_pause_ops.h"
#include "package/chores.h"
#include "process/process.h"
#include "shared_state/game_recovery.h"
#include "window/window.h"

namespace py = pybind11;
namespace gps = corvel::process;
using corvel::binding::release_gil;
using LoginAnswer = corvel::actions::LoginResult;

namespace corvel::binding {

namespace {

// The package's "no login needed" object (the login walk's answer for a character in the world).
py::object& process_no_login_needed() {
    static py::object& o = *new py::object;
    return o;
}

py::object login_answer_object(LoginAnswer r) {
    if (r == LoginAnswer::no_login_needed) return process_no_login_needed();
    return py::bool_(r == LoginAnswer::logged_in);
}

// A script's login routine: its answer is judged under the interpreter lock, the very
// NO_LOGIN_NEEDED object by identity, anything else by its truth.
void set_script_login_callback(const py::object& fn) {
    if (fn.is_none()) {
        gps::set_login_callback({});
        return;
    }
    if (!PyCallable_Check(fn.ptr())) throw py::type_error("set_login_callback needs a callable or None");
    py::object judged = py::cpp_function([fn]() -> int {
        py::object answer = fn();
        if (answer.is(process_no_login_needed())) return 2;
        const int truth = PyObject_IsTrue(answer.ptr());
        if (truth < 0) throw py::error_already_set();
        return truth;
    });
    auto call = std::make_shared<PyCallback>(judged);
    auto origin = std::make_shared<PyCallback>(fn);
    gps::set_login_callback(
        [call] {
            const int v = call->call<int>();
            return v == 2 ? LoginAnswer::no_login_needed : v ? LoginAnswer::logged_in : LoginAnswer::failed;
        },
        origin);
}

py::object script_login_callback() {
    if (auto origin = gps::login_callback_origin())
        return std::static_pointer_cast<const PyCallback>(origin)->object();
    return gps::login_callback() ? py::object(py::cpp_function([] {
        LoginAnswer r;
        {
            ScopedRelease nogil;
            r = gps::login_callback()();
        }
        return login_answer_object(r);
    })) : py::object(py::none());
}

}  // namespace

void bind_process(py::module_& pkg) {
    auto m = submodule(pkg, "process", "Game process supervision.");

    m.attr("_PROCESS_QUERY_LIMITED_INFORMATION") = gps::PROCESS_QUERY_LIMITED_INFORMATION;
    m.attr("_STILL_ACTIVE") = gps::STILL_ACTIVE;
    m.attr("_NVDA_RESTART_MIN_GAP") = gps::NVDA_RESTART_MIN_GAP;
    m.attr("_NVDA_SETTLE_WAIT") = gps::NVDA_SETTLE_WAIT;
    m.attr("_SPEECH_GIVE_UP_AFTER") = gps::SPEECH_GIVE_UP_AFTER;

    py::class_<gps::SilenceWatchState>(m, "SilenceWatchState")
        .def(py::init<>())
        .def_readwrite("hits", &gps::SilenceWatchState::hits)
        .def_readwrite("login_tries", &gps::SilenceWatchState::login_tries)
        .def_readwrite("offline_while_latched", &gps::SilenceWatchState::offline_while_latched)
        .def_readwrite("pause_since", &gps::SilenceWatchState::pause_since)
        .def_readwrite("pause_log_t", &gps::SilenceWatchState::pause_log_t)
        .def_readwrite("unfocused_since", &gps::SilenceWatchState::unfocused_since)
        .def_readwrite("unfocused_logged", &gps::SilenceWatchState::unfocused_logged)
        .def_readwrite("reader_down_since", &gps::SilenceWatchState::reader_down_since)
        .def_readwrite("never_seen_since", &gps::SilenceWatchState::never_seen_since)
        .def_readwrite("cool_log_t", &gps::SilenceWatchState::cool_log_t)
        .def("__eq__", [](const gps::SilenceWatchState& a, const gps::SilenceWatchState& b) { return a == b; });

    m.def("_pid_is_game", &gps::pid_is_game, py::arg("pid"), release_gil());
    m.def("_exe_path_of_pid", &gps::exe_path_of_pid, py::arg("pid"), release_gil());
    m.def("learn_game_exe_path", &gps::learn_game_exe_path, release_gil());
    m.def("_resolve_game_exe_path", &gps::resolve_game_exe_path, py::arg("exe_path") = py::none(), release_gil());
    m.def("start_game", &gps::start_game, py::arg("exe_path") = py::none(), release_gil());
    m.def("kill_game", &gps::kill_game, release_gil());
    m.def("kill_cooldown_active", &gps::kill_cooldown_active, release_gil());
    m.def("game_process_alive", [] { return window::game_process_alive(); }, release_gil());

    m.def("nvda_restart_backoff_remaining", &gps::nvda_restart_backoff_remaining, release_gil());
    m.def("restart_nvda", [] { return gps::restart_nvda(); }, release_gil());
    m.def("clear_nvda_popups", &gps::clear_nvda_popups, release_gil());
    m.def("nvda_process_alive", &gps::nvda_process_alive, release_gil());
    m.def("_speech_echo_probe", &gps::speech_echo_probe, py::arg("timeout") = 5.0, release_gil());
    m.def("_speech_is_alive", &gps::speech_is_alive, py::arg("probe_secs") = 25.0, release_gil());
    m.def("wait_for_speech", &gps::wait_for_speech, py::arg("timeout") = gps::NVDA_SETTLE_WAIT, release_gil());
    m.def("_speech_alarm", &gps::speech_alarm, py::arg("msg"), release_gil());
    m.def("_ensure_speech_alive",
          [](const std::string& where, double probe_secs) { return gps::ensure_speech_alive(where, probe_secs); },
          py::arg("where") = "", py::arg("probe_secs") = 25.0, release_gil());

    m.def("_game_signals_age", &gps::game_signals_age, release_gil());
    m.def("host_internet_up", [](double max_age) { return gps::host_internet_up(max_age); }, py::arg("max_age") = 20.0,
          release_gil());
    m.def("_net_due", [](const std::string& key, double now, double every) {
        return gps::net_due(key, internal_time(now), every);
    }, py::arg("key"), py::arg("now"), py::arg("every"), release_gil());
    m.def("read_silence_is_network", &gps::read_silence_is_network, py::arg("state"), py::arg("tag_age") = 0,
          release_gil());
    m.def("_clear_network_hold", &gps::clear_network_hold, py::arg("state"), py::arg("reset_login_tries") = true,
          release_gil());
    m.def("_set_net_probes", &gps::set_net_probes, py::arg("targets"), release_gil());
    m.def("_reset_net_cache", &gps::reset_net_cache);

    process_no_login_needed() = pkg.attr("actions").attr("NO_LOGIN_NEEDED");
    m.attr("_RECOVERY_GRACE_SEC") = gps::RECOVERY_GRACE_SEC;
    m.attr("_RECOVERY_FAIL_LIMIT") = gps::RECOVERY_FAIL_LIMIT;
    m.def("set_login_callback", &set_script_login_callback, py::arg("fn"));
    m.def("manual_login_needed", &gps::manual_login_needed);
    m.def("is_recovering", &gps::is_recovering);
    m.def("_recovery_begin", &gps::recovery_begin);
    m.def("_recovery_end", &gps::recovery_end);
    m.def("_note_recovery_stage", &gps::note_recovery_stage, py::arg("stage"));
    m.def("_note_recovery_result", &gps::note_recovery_result, py::arg("ok"), release_gil());
    m.def("_fire_manual_alarm", &gps::fire_manual_alarm, py::arg("force") = false, release_gil());
    m.def("_clear_manual_login_latch", &gps::clear_manual_login_latch, release_gil());
    m.def("restart_and_login", [](bool force) { return shared_state::restart_and_login(force); }, py::arg("force") = false,
          release_gil());
    m.def("_restart_now", [] { return shared_state::restart_now(); }, release_gil());
    m.def("login_in_place", [] {
        LoginAnswer r;
        {
            ScopedRelease nogil;
            r = gps::login_in_place();
        }
        return login_answer_object(r);
    });
    m.def("_check_frozen", &gps::check_frozen, py::arg("state"), release_gil());
    m.def("enable_restart", &gps::enable_restart, py::arg("exe_path") = py::none(), release_gil());
    m.def("disable_restart", &gps::disable_restart, release_gil());
    m.def("_live_watchers", &gps::live_watchers);

    add_live(m, {
        {"_login_callback", &script_login_callback},
        {"_manual_login_needed", &gps::manual_login_needed,
         [](py::handle v) { gps::set_manual_login_needed(v.cast<bool>()); }},
        {"_recovery_fail_streak", &gps::recovery_fail_streak,
         [](py::handle v) { gps::set_recovery_fail_streak(v.cast<long long>()); }},
        {"_recovery_active", &gps::recovery_active},
        {"_recovery_grace_until", [] { return script_time(gps::recovery_grace_until()); },
         [](py::handle v) { gps::set_recovery_grace_until(internal_time(v.cast<double>())); }},
        {"_manual_alarm_last", [] { return script_time(gps::manual_alarm_last()); },
         [](py::handle v) { gps::set_manual_alarm_last(internal_time(v.cast<double>())); }},
        {"_manual_alarm_since", [] { return script_time(gps::manual_alarm_since()); },
         [](py::handle v) { gps::set_manual_alarm_since(internal_time(v.cast<double>())); }},
        {"_last_recovery_stage", &gps::last_recovery_stage,
         [](py::handle v) { gps::note_recovery_stage(v.cast<std::string>()); }},
        {"_restart_enabled", [] { return shared_state::restart_enabled(); }},
        {"_running", &gps::watcher_running},
        {"_WATCH_TICK", &gps::watch_tick_seconds, [](py::handle v) { gps::set_watch_tick_seconds(v.cast<double>()); }},
        {"_game_exe_path", &gps::game_exe_path,
         [](py::handle v) { gps::set_game_exe_path(v.is_none() ? std::nullopt : std::optional(v.cast<std::string>())); }},
        {"_game_pid", &gps::game_pid, [](py::handle v) { gps::set_game_pid(v.cast<platform::Pid>()); }},
        {"_last_kill_at", [] { return script_time(gps::last_kill_at()); },
         [](py::handle v) { gps::set_last_kill_at(internal_time(v.cast<double>())); }},
        {"_nvda_restart_at", [] { return script_time(gps::nvda_restart_at()); },
         [](py::handle v) { gps::set_nvda_restart_at(internal_time(v.cast<double>())); }},
        {"_speech_down_since", [] { return script_time(gps::speech_down_since()); },
         [](py::handle v) { gps::set_speech_down_since(internal_time(v.cast<double>())); }},
        {"_speech_bail", &gps::speech_bail, [](py::handle v) { gps::set_speech_bail(v.cast<bool>()); }},
        {"_speech_alarm_last", [] { return script_time(gps::speech_alarm_last()); },
         [](py::handle v) { gps::set_speech_alarm_last(internal_time(v.cast<double>())); }},
        {"_NET_PROBES", &gps::net_probes},
    });

    // The script API's two names on the package.
    pkg.def("start_game", &gps::start_game, py::arg("exe_path") = py::none(), release_gil(),
            "Launch the game client; True when a process was started.");
    pkg.def("enable_restart", &gps::enable_restart, py::arg("exe_path") = py::none(), release_gil(),
            "Relaunch the game when it closes or freezes, and log back in, for the rest of the run.");
    pkg.def("disable_restart", &gps::disable_restart, release_gil(), "Stop relaunching the game.");
    pkg.def("playfile", &corvel::package::playfile, py::arg("filepath"), release_gil(),
            "Play a sound file without waiting for it.");
}

}  // namespace corvel::binding
