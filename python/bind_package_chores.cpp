// The package's script chores: running another script, the console prompt, interval timers and
// obstacle words. Running a script file is the host's own work (a fresh module for each call); the
// path rule, the timers and the words are C++.
#include <filesystem>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "binding.h"
#include "live.h"
#include "actions/menu_hooks.h"
#include "actions/script_host.h"
#include "base/console.h"
#include "package/bag_summons.h"
#include "package/clear_bag.h"
#include "package/intervals.h"
#include "package/xp_card.h"
#include "package/obstacles.h"
#include "package/run_control.h"
#include "package/script_runner.h"

namespace py = pybind11;
namespace pk = corvel::package;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// Runs the file as a fresh module "_subscript" (never entered in sys.modules) with every name of the
// package's export list bound to the package's very object, on this thread. Needs the interpreter
// lock; whatever the script raises passes unchanged.
void exec_script_file(const std::filesystem::path& file) {
    py::module_ util = py::module_::import("importlib.util");
    py::object spec = util.attr("spec_from_file_location")("_subscript", py::str(file.string()));
    py::object module = util.attr("module_from_spec")(spec);
    py::module_ package = py::module_::import("corvel");
    for (py::handle name : package.attr("__all__")) py::setattr(module, name, package.attr(name));
    spec.attr("loader").attr("exec_module")(module);
}

// The same from a C++ thread that does not hold the interpreter lock (the death recovery).
void run_script_from_cpp(const std::string& script_path) {
    const std::filesystem::path file = pk::script_file(script_path);
    HostEntry entry;
    if (!entry) throw corvel::RuntimeError("Python host is closing");
    py::gil_scoped_acquire gil;
    try {
        exec_script_file(file);
    } catch (py::error_already_set& e) {
        rethrow_python_error(e);
    }
}

// The console line through the host's input(): it flushes its prompt, reads the host's stdin and raises
// EOFError at the end of input (and KeyboardInterrupt on Ctrl-C).
std::string read_console_line(const std::string& prompt) {
    corvel::console::flush(1.0);  // the spoken prompt's console line comes first
    HostEntry entry;
    if (!entry) throw corvel::RuntimeError("Python host is closing");
    py::gil_scoped_acquire gil;
    try {
        return py::cast<std::string>(py::module_::import("builtins").attr("input")(py::str(prompt)));
    } catch (py::error_already_set& e) {
        rethrow_python_error(e);
    }
}

// A callable's interval action: the interpreter lock first, then the claim, so nothing begins once
// its interval is deleted, even while this thread waited for the lock.
pk::IntervalAction callable_action(const py::object& fn) {
    PyCallback cb{fn};
    return [cb](const pk::IntervalClaim& claim) {
        HostEntry entry;
        if (!entry) throw corvel::RuntimeError("Python host is closing");
        py::gil_scoped_acquire gil;
        if (!claim()) return;
        try {
            cb.object()();
        } catch (py::error_already_set& e) {
            rethrow_python_error(e);
        }
    };
}

std::string path_text(const py::object& path) {
    return py::cast<std::string>(py::module_::import("os").attr("fspath")(path));
}

}  // namespace

void bind_package_chores(py::module_& pkg) {
    corvel::actions::run_script_hook().set(&run_script_from_cpp);
    corvel::actions::console_line_hook().set(&read_console_line);

    // The death recovery's way in (its own thread, no interpreter lock): tests call it from a thread.
    py::module_ actions = pkg.attr("actions");
    actions.def(
        "_run_script", [](const std::string& path) { corvel::actions::run_script(path); }, py::arg("script_path"),
        release_gil());

    pkg.def(
        "run_script", [](const py::object& script_path) { exec_script_file(pk::script_file(path_text(script_path))); },
        py::arg("script_path"),
        "Run another script (relative paths under <root>/scripts) with the whole script API bound in it.");
    pkg.def("entry", &pk::entry, py::arg("prompt") = "", release_gil(),
            "Say the prompt, show '[entry] <prompt>: ' and return the line typed, stripped.");

    pkg.def(
        "set_interval",
        [](const std::string& name, const py::object& key_or_func, double seconds) {
            if (PyCallable_Check(key_or_func.ptr())) {
                pk::IntervalAction action = callable_action(key_or_func);
                ScopedRelease nogil;
                pk::set_interval(name, std::move(action), seconds);
            } else {
                const std::string key = py::str(key_or_func);
                ScopedRelease nogil;
                pk::set_interval_key(name, key, seconds);
            }
        },
        py::arg("name"), py::arg("key_or_func"), py::arg("seconds"),
        "Repeat a key press or a call every `seconds` in the background, under a name.");
    pkg.def("del_interval", &pk::del_interval, py::arg("name"), release_gil(), "Cancel the named interval.");
    pkg.def("clear_intervals", &pk::clear_intervals, release_gil(), "Cancel every interval.");

    pkg.def(
        "enable_obstacles",
        [](const py::args& names, const py::object& /*key: accepted, never used*/) {
            std::vector<std::string> words;
            for (py::handle n : names) {
                if (!py::isinstance<py::str>(n)) {
                    // The words before it stay registered; the handler stays the previous call's.
                    {
                        ScopedRelease nogil;
                        pk::add_obstacle_words(words);
                    }
                    throw py::type_error("an obstacle word must be text, not " +
                                         py::cast<std::string>(py::type::of(n).attr("__name__")));
                }
                words.push_back(py::cast<std::string>(n));
            }
            ScopedRelease nogil;
            pk::enable_obstacles(words);
        },
        py::arg("key") = "space",
        "Raise the obstacle flag whenever the game speaks one of these words (key= is accepted and unused).");
    pkg.def("disable_obstacles", &pk::disable_obstacles, release_gil(), "Forget the words and stop listening.");
    pkg.def("clear_obstacles", &pk::clear_obstacles, release_gil(),
            "Forget the words; the words heard so far still count until the next enable_obstacles.");

    // The experience card.
    pkg.def("xp_card_pause", &pk::xp_card_pause, py::arg("lock_timeout") = py::none(), release_gil(),
            "Pause the running XP card from the character panel; True when it is paused now.");
    pkg.def("xp_card_resume", &pk::xp_card_resume, py::arg("lock_timeout") = py::none(), release_gil(),
            "Resume a paused XP card; True when it runs now.");
    pkg.def("xp_card_auto_pause", &pk::xp_card_auto_pause, release_gil(),
            "With use_xp_card on: pause the card unless it already is (one flow at a time).");
    pkg.def("xp_card_auto_resume", &pk::xp_card_auto_resume, release_gil(),
            "With use_xp_card on: resume the card unless it already runs (one flow at a time).");
    pkg.def("_xp_card_auto", &pk::xp_card_auto, py::arg("running"), release_gil());
    // Tests: the card's state as in a fresh process (the absent-card back-off included).
    pkg.def("_reset_xp_card", [] {
        pk::set_xp_card_state(std::nullopt);
        pk::set_xp_card_last_flow(0.0);
        pk::set_xp_card_absent_until(0.0);
    });
    pkg.def(
        "_scan_to_xp_card",
        [](int max_steps) {
            std::pair<std::optional<std::string>, std::string> r;
            {
                ScopedRelease nogil;
                r = pk::scan_to_xp_card(max_steps);
            }
            return py::make_tuple(r.first ? py::object(py::str(*r.first)) : py::object(py::none()), r.second);
        },
        py::arg("max_steps") = pk::XP_CARD_SCAN_STEPS);
    pkg.def(
        "_xp_card_remaining", [](const std::optional<std::string>& line) { return pk::xp_card_remaining(line.value_or("")); },
        py::arg("line"));

    // Summons from the bag, and clearing it.
    pkg.def("enable_mount", &pk::enable_mount, py::arg("fusion_name") = "", release_gil(),
            "Summon a mount from the bag's fusion beasts (the row holding fusion_name, when given).");
    pkg.def("disable_mount", &pk::disable_mount, release_gil(), "Dismiss the mount from the bag's fusion beasts.");
    auto pet_outcome = [](const pk::PetOutcome& p) -> py::object {
        switch (p.kind) {
        case pk::PetOutcome::activated: return py::bool_(true);
        case pk::PetOutcome::active: return py::make_tuple("active", p.hp);
        case pk::PetOutcome::cooldown:
            if (p.cooldown_secs) return py::int_(*p.cooldown_secs);
            return py::float_(pk::PET_COOLDOWN_UNKNOWN);
        case pk::PetOutcome::failed: break;
        }
        return py::bool_(false);
    };
    pkg.def(
        "activate_pet",
        [pet_outcome](const std::string& pet_name) {
            pk::PetOutcome p;
            {
                ScopedRelease nogil;
                p = pk::activate_pet(pet_name);
            }
            return pet_outcome(p);
        },
        py::arg("pet_name"),
        "Summon the named pet: True, False, ('active', hp) when it is out, or the seconds of its cooldown.");
    pkg.def(
        "_activate_pet_locked",
        [pet_outcome](const std::string& pet_name) {
            pk::PetOutcome p;
            {
                ScopedRelease nogil;
                p = pk::activate_pet_locked(pet_name);
            }
            return pet_outcome(p);
        },
        py::arg("pet_name"));
    pkg.def("clear_bag", &pk::clear_bag, release_gil(),
            "Discard every bag row that holds a name listed in clearbag.txt (beside the root folder).");

    add_live(pkg, {
        {"_obstacles", [] {
             py::set out;
             for (const auto& w : pk::obstacle_words()) out.add(py::str(w));
             return out;
         }},
        {"_intervals", [] {
             py::dict out;
             for (const auto& [name, seconds] : pk::intervals()) out[py::str(name)] = seconds;
             return out;
         }},
    });
}

}  // namespace corvel::binding
