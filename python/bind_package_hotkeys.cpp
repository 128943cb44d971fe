// The background hotkeys, their actions and background mode, on the package.
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "binding.h"
#include "keyboard/hotkey.h"
#include "package/hotkey_actions.h"
#include "package/hotkeys.h"

namespace py = pybind11;
namespace pk = corvel::package;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// sys.argv as the script sees it, read on whichever thread asks (start runs without the lock).
std::vector<std::string> python_argv() {
    corvel::binding::HostEntry entry;
    if (!entry) return {};  // closing: leave Python alone
    py::gil_scoped_acquire gil;
    std::vector<std::string> out;
    try {
        for (py::handle item : py::module_::import("sys").attr("argv")) {
            if (!py::isinstance<py::str>(item)) throw corvel::TypeError("argv item is not a str");
            out.push_back(item.cast<std::string>());
        }
    } catch (py::error_already_set&) {
        throw corvel::RuntimeError("sys.argv unreadable");
    }
    return out;
}

}  // namespace

void bind_package_hotkeys(py::module_& pkg) {
    pkg.def(
        "hotkey_display", [](const std::string& hk) { return corvel::keyboard::hotkey_display(hk); }, py::arg("hk"),
        "Human-friendly label for a hotkey text: 'ctrl+f12' -> 'Ctrl+F12'.");
    pkg.def(
        "_parse_bg_hotkey", [](const std::string& hk) { return corvel::keyboard::parse_hotkey(hk); }, py::arg("hk"));
    pkg.def("_start_bg_hotkey_listener", &pk::start_bg_hotkey_listener, release_gil());
    pkg.def("_hotkey_stop", &pk::hotkey_stop, release_gil());
    pkg.def("_hotkey_pause", &pk::hotkey_pause, release_gil());
    pkg.def("_hotkey_status", &pk::hotkey_status, release_gil());
    pkg.def("_toggle_game_speech", &pk::toggle_game_speech, release_gil());
    pkg.def("_toggle_background_mode", &pk::toggle_background_mode, release_gil());
    pkg.def("_script_name_hint", &pk::script_name_hint, release_gil());

    pk::set_argv_provider(&python_argv);
}

}  // namespace corvel::binding
