// corvel.process: the game's executable, launch and kill, the screen reader's liveness and restart,
// the game's signals and the network hold. Every call that asks the desktop, starts a program or waits
// runs without the interpreter lock.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "package/chores.h"
#include "process/process.h"

namespace py = pybind11;
namespace gps = corvel::process;
using corvel::binding::release_gil;

namespace corvel::binding {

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
        .def("__eq__", [](const gps::SilenceWatchState& a, const gps::SilenceWatchState& b) { return a == b; });

    m.def("_pid_is_game", &gps::pid_is_game, py::arg("pid"), release_gil());
    m.def("_exe_path_of_pid", &gps::exe_path_of_pid, py::arg("pid"), release_gil());
    m.def("learn_game_exe_path", &gps::learn_game_exe_path, release_gil());
    m.def("_resolve_game_exe_path", &gps::resolve_game_exe_path, py::arg("exe_path") = py::none(), release_gil());
    m.def("start_game", &gps::start_game, py::arg("exe_path") = py::none(), release_gil());
    m.def("kill_game", &gps::kill_game, release_gil());
    m.def("kill_cooldown_active", &gps::kill_cooldown_active, release_gil());
    m.def("game_process_alive", [] { return gps::game_process_alive(); }, release_gil());

    m.def("nvda_restart_backoff_remaining", &gps::nvda_restart_backoff_remaining, release_gil());
    m.def("restart_nvda", &gps::restart_nvda, release_gil());
    m.def("clear_nvda_popups", &gps::clear_nvda_popups, release_gil());
    m.def("nvda_process_alive", &gps::nvda_process_alive, release_gil());
    m.def("_speech_echo_probe", &gps::speech_echo_probe, py::arg("timeout") = 5.0, release_gil());
    m.def("_speech_is_alive", &gps::speech_is_alive, py::arg("probe_secs") = 25.0, release_gil());
    m.def("wait_for_speech", &gps::wait_for_speech, py::arg("timeout") = gps::NVDA_SETTLE_WAIT, release_gil());
    m.def("_speech_alarm", &gps::speech_alarm, py::arg("msg"), release_gil());
    m.def("_ensure_speech_alive", &gps::ensure_speech_alive, py::arg("where") = "", py::arg("probe_secs") = 25.0,
          release_gil());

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

    add_live(m, {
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
    pkg.def("playfile", &corvel::package::playfile, py::arg("filepath"), release_gil(),
            "Play a sound file without waiting for it.");
}

}  // namespace corvel::binding
