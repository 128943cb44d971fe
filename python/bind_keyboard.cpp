// corvel.keyboard: key names and codes, the key routes, held keys, key presses, text and digit entry
// and the quantity dialog keys. Everything that can wait or talk to the agent runs without the
// interpreter lock. The live module values (_delay_down, _delay_up, _background_mode,
// _last_send_warn) write straight through, so `keyboard._background_mode = True` reaches C++.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "base/sync.h"
#include "binding.h"
#include "live.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"

namespace py = pybind11;
namespace kb = corvel::keyboard;
using corvel::binding::PyCallback;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// A value's text form, as Python's str() gives it.
std::string text_form(const py::handle& value) { return py::str(value).cast<std::string>(); }


}  // namespace

void bind_keyboard(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "keyboard", "Key presses, held keys and text entry in the game.");

    // ---- tables and constants
    py::dict vk_dict;
    for (const auto& [name, code] : kb::vk_table()) vk_dict[py::str(name)] = code;
    m.attr("VK") = vk_dict;
    py::list ext;
    for (int c : kb::extended_keys()) ext.append(c);
    m.attr("_EXTENDED_KEYS") = py::module_::import("builtins").attr("frozenset")(ext);
    py::dict awt;
    for (const auto& [win, a] : kb::win32_to_awt()) awt[py::int_(win)] = a;
    m.attr("_WIN32_TO_AWT") = awt;
    m.attr("KEYEVENTF_KEYUP") = kb::KEYEVENTF_KEYUP;
    m.attr("KEYEVENTF_EXTENDEDKEY") = kb::KEYEVENTF_EXTENDEDKEY;
    m.attr("KEYEVENTF_UNICODE") = kb::KEYEVENTF_UNICODE;
    m.attr("INPUT_KEYBOARD") = kb::INPUT_KEYBOARD;
    m.attr("_REPEAT_DELAY") = kb::REPEAT_DELAY;
    m.attr("_REPEAT_EVERY") = kb::REPEAT_EVERY;
    m.attr("MOVEMENT_KEYS") = py::tuple(py::cast(kb::movement_keys()));
    m.attr("TYPING_ROUTES") = py::tuple(py::cast(kb::typing_routes()));
    m.attr("_key_lock") = py::cast(&kb::key_lock(), py::return_value_policy::reference);

    // ---- key names and codes
    m.def("_vk", [](const std::string& key) { return kb::vk(key); }, py::arg("key"));
    m.def("_vk_to_scan", &kb::vk_to_scan, py::arg("vk"), release_gil());
    m.def("_is_extended", &kb::is_extended, py::arg("vk"));
    m.def("_to_awt_vk", &kb::to_awt_vk, py::arg("vk"));
    m.def(
        "set_delay",
        [](double down_ms, double up_ms) {
            kb::set_delay_down(down_ms / 1000.0);
            kb::set_delay_up(up_ms / 1000.0);
        },
        py::arg("down_ms"), py::arg("up_ms"));

    // ---- routes
    m.def("_press_vk", &kb::press_vk, py::arg("vk"), py::arg("down"), release_gil());
    m.def("_send_via_game", &kb::send_via_game, py::arg("vk"), py::arg("down"), release_gil());
    m.def("_send", &kb::send, py::arg("vk"), py::arg("flags") = 0, release_gil());
    m.def("_warn_send_failed", &kb::warn_send_failed, py::arg("vk"), release_gil());

    // ---- held keys
    m.def("keydown", &kb::keydown, py::arg("key"), release_gil());
    m.def("keyup", &kb::keyup, py::arg("key"), release_gil());
    m.def("held_keys", &kb::held_keys);
    m.def("release_movement_keys", &kb::release_movement_keys, release_gil());
    m.def("release_all", &kb::release_all, release_gil());
    m.def("_repeating_keys", &kb::detail::repeating_keys);
    m.def("_owed_key_ups", &kb::owed_key_ups);
    m.def("_forget_owed_key_ups", &kb::detail::forget_owed_key_ups);
    m.def("_keys_down_at_the_os", &kb::keys_down_at_the_os);
    m.def("_let_go_of_everything", &kb::let_go_of_everything, py::arg("in_flight_wait"), release_gil());
    m.def("_reopen_after_exit_release", &kb::detail::reopen_after_exit_release);

    // ---- focus through the agent
    m.def("clear_stuck_modifiers", &kb::clear_stuck_modifiers, release_gil());
    m.def("submit_text", &kb::submit_text, release_gil());
    m.def("focus_state", &kb::focus_state, release_gil());

    // ---- key presses
    m.def(
        "keypress",
        [](const std::string& key_combo, std::optional<std::string> navigate_to, std::optional<double> delay_down,
           std::optional<double> delay_up) { kb::keypress(key_combo, navigate_to, delay_down, delay_up); },
        py::arg("key_combo"), py::arg("navigate_to") = py::none(), py::arg("delay_down") = py::none(),
        py::arg("delay_up") = py::none(), release_gil());

    // ---- text and digits
    m.def("paste_text", [](const std::string& text) { kb::paste_text(text); }, py::arg("text"), release_gil());
    m.def(
        "type_digits",
        [](const py::object& value, double char_delay, std::optional<std::string> route) {
            std::string v = text_form(value);
            corvel::binding::ScopedRelease nogil;
            return kb::type_digits(v, char_delay, route);
        },
        py::arg("value"), py::arg("char_delay") = 0.04, py::arg("route") = py::none());
    m.def(
        "type_digits_sendinput",
        [](const py::object& value, double char_delay) {
            std::string v = text_form(value);
            corvel::binding::ScopedRelease nogil;
            return kb::type_digits_sendinput(v, char_delay);
        },
        py::arg("value"), py::arg("char_delay") = 0.04);
    m.def(
        "type_digits_to_hwnd",
        [](const py::object& value, double char_delay) {
            std::string v = text_form(value);
            corvel::binding::ScopedRelease nogil;
            kb::type_digits_to_hwnd(v, char_delay);
        },
        py::arg("value"), py::arg("char_delay") = 0.04);
    m.def("_send_raw", &kb::send_raw, py::arg("vk"), py::arg("flags") = 0, release_gil());
    m.def("game_in_front", &kb::game_in_front, py::arg("bring") = true, release_gil());
    m.def(
        "type_unicode", [](const std::string& text, double d) { kb::type_unicode(text, d); }, py::arg("text"),
        py::arg("char_delay") = 0.05, release_gil());
    m.def(
        "type_string", [](const std::string& text, double d) { kb::type_string(text, d); }, py::arg("text"),
        py::arg("char_delay") = 0.05, release_gil());
    m.def("input_backend_ready", &kb::input_backend_ready, release_gil());
    m.def("_digit_string", [](const py::object& value) { return kb::digit_string(text_form(value)); },
          py::arg("value"));

    // ---- quantity dialogs
    m.def("submit_quantity", &kb::submit_quantity, py::arg("route") = py::none(), release_gil());
    m.def("escape_quantity", &kb::escape_quantity, release_gil());

    // The watchdog pump of run control; tests install their own (None: return at once).
    m.def(
        "_set_check_abort",
        [](const py::object& fn) {
            if (fn.is_none()) {
                corvel::shared_state::abort_pump_hook().set(nullptr);
                return;
            }
            PyCallback cb{fn};
            corvel::shared_state::abort_pump_hook().set([cb] { cb(); });
        },
        py::arg("fn"));

    // ---- live module values, written straight through to C++
    add_live(m, {
        {"_delay_down", &kb::delay_down, [](py::handle v) { kb::set_delay_down(v.cast<double>()); }},
        {"_delay_up", &kb::delay_up, [](py::handle v) { kb::set_delay_up(v.cast<double>()); }},
        {"_background_mode", &kb::background_mode, [](py::handle v) { kb::set_background_mode(py::bool_(py::reinterpret_borrow<py::object>(v))); }},
        {"_last_send_warn", [] { return script_time(kb::last_send_warn()); },
         [](py::handle v) { kb::set_last_send_warn(internal_time(v.cast<double>())); }},
        {"_held_keys",
         [] {
             py::set s;
             for (const auto& k : kb::held_keys()) s.add(py::cast(k));
             return s;
         }},
    });

    // The script API names are these very objects.
    for (const char* name : {"keypress", "keydown", "keyup", "type_string", "type_unicode", "type_digits",
                             "type_digits_to_hwnd", "paste_text"})
        pkg.attr(name) = m.attr(name);
    pkg.attr("set_keyboard_delay") = m.attr("set_delay");
}

}  // namespace corvel::binding
