// corvel.window: the game's window, focus, hung test, session lock, dialog closers, battery, window
// class and dialog text. Every call reads the desktop afresh and runs without the interpreter lock.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "window/window.h"

namespace py = pybind11;
namespace win = corvel::window;
using corvel::binding::release_gil;

namespace corvel::binding {

void bind_window(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "window", "The game window and the desktop around it.");

    py::list hints;
    for (auto h : win::GAME_TITLE_HINTS) hints.append(py::str(std::string(h)));
    m.attr("_GAME_TITLE_HINTS") = hints;
    m.attr("_WM_NULL") = win::WM_NULL;
    m.attr("_SMTO_ABORTIFHUNG") = win::SMTO_ABORTIFHUNG;
    m.attr("_PROCESS_QUERY_LIMITED_INFORMATION") = win::PROCESS_QUERY_LIMITED_INFORMATION;
    m.attr("_STILL_ACTIVE") = win::STILL_ACTIVE;
    m.attr("_LOCK_STICKY_SEC") = win::LOCK_STICKY_SEC;
    m.attr("_LOCK_CLEAR_SEC") = win::LOCK_CLEAR_SEC;
    m.attr("_WTS_CURRENT_SESSION") = win::WTS_CURRENT_SESSION;
    m.attr("_WTS_SESSION_INFO_EX") = win::WTS_SESSION_INFO_EX;
    m.attr("_WTS_SESSIONSTATE_LOCK") = win::WTS_SESSIONSTATE_LOCK;
    m.attr("_WTS_SESSIONSTATE_UNLOCK") = win::WTS_SESSIONSTATE_UNLOCK;
    m.attr("_DESKTOP_READOBJECTS") = win::DESKTOP_READOBJECTS;
    m.attr("_UOI_NAME") = win::UOI_NAME;
    m.attr("_WM_CLOSE") = win::WM_CLOSE;
    m.attr("_BM_CLICK") = win::BM_CLICK;
    m.attr("NAGS") = py::tuple(py::cast(win::nags()));
    m.attr("_DISMISS_BUTTONS") = py::tuple(py::cast(win::dismiss_buttons()));

    const auto hint = py::arg("title_hint") = py::none();
    m.def("find_game_window", &win::find_game_window, hint, release_gil());
    m.def("focus_game", &win::focus_game, hint, py::arg("retries") = 10, py::arg("retry_delay") = 1.0, release_gil());
    m.def("is_game_focused", &win::is_game_focused, hint, release_gil());
    m.def("is_game_running", &win::is_game_running, hint, release_gil());
    m.def("get_game_hwnd", &win::get_game_hwnd, hint, release_gil());
    m.def("is_game_hung", &win::is_game_hung, hint, py::arg("timeout_ms") = 2000, release_gil());
    m.def("describe_foreground", &win::describe_foreground, release_gil());
    m.def("_window_pid", &win::window_pid, py::arg("hwnd"), release_gil());
    m.def(
        "_pid_alive",
        [](const py::object& pid) {
            long long p = pid.is_none() ? 0 : pid.cast<long long>();
            corvel::binding::ScopedRelease nogil;
            return win::pid_alive(p);
        },
        py::arg("pid"));
    m.def(
        "_enum_windows",
        [] {
            std::vector<win::ListedWindow> all;
            {
                corvel::binding::ScopedRelease nogil;
                all = win::enum_windows();
            }
            py::list out;
            for (const auto& w : all) out.append(py::make_tuple(w.hwnd, w.title));
            return out;
        });
    m.def(
        "_is_ghost",
        [](win::Hwnd hwnd, const py::object& title) {
            std::string t = title.is_none() ? std::string() : title.cast<std::string>();
            corvel::binding::ScopedRelease nogil;
            return win::is_ghost(hwnd, t);
        },
        py::arg("hwnd"), py::arg("title"));

    m.def("session_locked", &win::session_locked, release_gil());
    m.def("_locked_raw", &win::locked_raw, release_gil());
    m.def("_locked_by_speech", &win::locked_by_speech, release_gil());
    m.def("_reset_lock_state", &win::detail::reset_lock_state);

    m.def("close_screen_reader_dialogs", &win::close_screen_reader_dialogs, release_gil());
    m.def("close_system_nag_dialogs", &win::close_system_nag_dialogs, release_gil());
    m.def("close_hung_app_dialogs", &win::close_hung_app_dialogs, release_gil());
    m.def("_click_dismiss_button", &win::click_dismiss_button, py::arg("hwnd"), release_gil());

    m.def("on_battery", &win::on_battery, release_gil());
    m.def("battery_percent", &win::battery_percent, release_gil());

    m.def("_window_class", &win::window_class, py::arg("hwnd"), release_gil());
    m.def("_dialog_text", &win::dialog_text, py::arg("hwnd"), py::arg("limit") = 400, release_gil());

    // The lock detector's smoothing state: last, since, clear_since.
    add_live(m, {{"_lock_state", [] {
                      const auto s = win::lock_state();
                      py::dict d;
                      d["last"] = s.last;
                      d["since"] = script_time(s.since);
                      d["clear_since"] = script_time(s.clear_since);
                      return d;
                  }}});

    for (const char* name : {"focus_game", "is_game_running", "find_game_window"}) pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
