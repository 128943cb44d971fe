#pragma once
// Shared pieces of the binding. Each bind_<module>.cpp defines one bind function, which module.cpp
// calls by name in import order:
//
//   void bind_config(py::module_& pkg) {
//       auto m = submodule(pkg, "config");
//       m.def("get", ...);
//       m.def("wait_for", &speech::wait_for, release_gil());  // blocking: no GIL
//       add_live(m, {{"_loaded", [] { return config::loaded(); }}});  // values read afresh (live.h)
//   }
//
// Errors cross here and nowhere else: C++ errors become Python exceptions by a translator installed at
// import (ScriptExit -> SystemExit, corvel::Error -> the builtin of its kind, a carried Python error ->
// the original exception); Python errors caught in C++ go through rethrow_python_error. Calls into
// Python from C++ threads go through PyCallback.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/errors.h"

namespace corvel {
class Regex;
namespace config {
class IniError;
}
}

namespace corvel::binding {

namespace py = pybind11;

// Sets the Python error of a settings file that breaks the dialect: configparser's own class and message.
void set_ini_error(const config::IniError& e);

// Why the import failed, in the one line a listener understands, where the binding knows it (a
// settings file that breaks the dialect); empty otherwise. The import's error carries it.
std::string& import_failure();

// The bind functions, one per bind_<module>.cpp. module.cpp alone decides their order.
void bind_base(py::module_& pkg);
void bind_root(py::module_& pkg);
void bind_version(py::module_& pkg);
void bind_config(py::module_& pkg);
void bind_logger(py::module_& pkg);
void bind_shared_state(py::module_& pkg);
void bind_configcheck(py::module_& pkg);
void bind_session_log(py::module_& pkg);
void bind_cloud(py::module_& pkg);
void bind_report(py::module_& pkg);
void bind_speech(py::module_& pkg);
void bind_agentlink(py::module_& pkg);
void bind_game_strings(py::module_& pkg);
void bind_keyboard(py::module_& pkg);
void bind_memsafe(py::module_& pkg);
void bind_gamehp(py::module_& pkg);
void bind_gamepos(py::module_& pkg);
void bind_window(py::module_& pkg);
void bind_navigation(py::module_& pkg);           // map data
void bind_navigation_position(py::module_& pkg);  // position tracking and planners, same submodule
void bind_navigation_walk(py::module_& pkg);      // walking, same submodule
void bind_wall_recorder(py::module_& pkg);
void bind_purse(py::module_& pkg);
void bind_actions(py::module_& pkg);
void bind_actions_shops(py::module_& pkg);  // the shop side of actions, same submodule
void bind_items(py::module_& pkg);    // holds, caps and shards, into corvel.actions
void bind_items_bag(py::module_& pkg);  // bag load, deposit, discard, broker, chest, same submodule
void bind_items_trade(py::module_& pkg);  // the trade commands, into corvel.actions
void bind_restock(py::module_& pkg);  // the plan, hotkeys and the quick check, into corvel.actions
void bind_repair(py::module_& pkg);  // the repair switch, worker, methods and wear walk, into corvel.actions
void bind_patrol(py::module_& pkg);
void bind_patrol_heat(py::module_& pkg);  // the heat map and the elite lead, same submodule
void bind_patrol_relocate(py::module_& pkg);  // the relocation route, same submodule
void bind_patrol_farm(py::module_& pkg);  // the farm loop, same submodule
void bind_patrol_watchdog(py::module_& pkg);  // the watchdog's ladder, same submodule
void bind_patrol_hazard(py::module_& pkg);  // hazards and the map explorer, same submodule
void bind_respawn(py::module_& pkg);
void bind_boss_tracker(py::module_& pkg);
void bind_atlas(py::module_& pkg);
void bind_travel(py::module_& pkg);  // also the package's travel_to, can_walk_to, current_map_id, reachable_from
void bind_npc_atlas(py::module_& pkg);
void bind_hunt(py::module_& pkg);  // the hunt switch and picker, into corvel.patrol
void bind_combat(py::module_& pkg);  // combat, same submodule
void bind_health(py::module_& pkg);
void bind_health_pets(py::module_& pkg);  // counts, bag, scan and pet, same submodule
void bind_buffs(py::module_& pkg);
void bind_procs(py::module_& pkg);
void bind_session(py::module_& pkg);
void bind_chat(py::module_& pkg);  // chat and team into corvel.actions; the package's team chores
void bind_chain(py::module_& pkg);  // farm chains: corvel.chain
void bind_process(py::module_& pkg);
void bind_package_hotkeys(py::module_& pkg);
void bind_package_watch(py::module_& pkg);
void bind_package_window(py::module_& pkg);
void bind_package_chores(py::module_& pkg);  // run_script, entry, interval timers, obstacle words
void bind_stats(py::module_& pkg);
void bind_updater(py::module_& pkg);
void bind_package(py::module_& pkg);  // last: the package's own names and __all__

// Creates corvel.<name>, attaches it to the package and registers it in sys.modules.
py::module_ submodule(py::module_& package, const char* name, const char* doc = nullptr);

// Makes the module a package and installs the runtime hooks (error translation, console sink, exit
// routine, the interrupt check). Called once by the module's init, before any bind function.
void init_package(py::module_& package);

// A compiled speech pattern as scripts see it (corvel.speech.Pattern); None for a null one.
py::object speech_pattern_object(const std::shared_ptr<const corvel::Regex>& re);

// --- Errors --------------------------------------------------------------------------------------

// Turns a Python error caught in C++ into the C++ error: SystemExit -> ScriptExit, an Exception ->
// ForeignError(kind = type name, message = str(e), traceback, payload = the exception itself, so
// handing it back to Python re-raises the very object), any other BaseException (KeyboardInterrupt,
// GeneratorExit) -> HostInterrupt carrying that ForeignError. Needs the interpreter lock.
[[noreturn]] void rethrow_python_error(py::error_already_set& e);

// Raises the Python exception for the C++ error being handled, as the translator does (for callers
// that must set a Python error by hand, e.g. in a C-level callback). Call inside a catch block.
void set_python_error_from_current();

// --- GIL -----------------------------------------------------------------------------------------

// Takes the interpreter lock back for a thread that let it go with PyEval_SaveThread. Once the exit
// routine has run, only the thread that ran it (and a thread holding a HostEntry pass the routine still
// waits for) may: any other thread waits here until the process ends, as it would be ended anyway.
void retake_interpreter_lock(PyThreadState* state) noexcept;

// Lets the interpreter lock go for a scope and takes it back at the end, as py::gil_scoped_release
// does, except on a thread Python would end for coming back while it finalizes (a daemon thread whose
// call returns after the exit routine): Python ends such a thread by unwinding it from inside this
// destructor, which may not throw, so the whole process would abort. That thread waits for the
// process to end instead (see retake_interpreter_lock).
class GilRelease {
public:
    GilRelease() : state_(PyEval_SaveThread()) {}
    ~GilRelease() { retake_interpreter_lock(state_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

// Guard for bindings that block or take C++ locks: releases the interpreter lock for the call; when the
// call returns (lock re-taken) console text it queued is delivered before Python goes on, so lines keep
// their order with the script's own prints.
struct ConsoleCatchUp {
    ConsoleCatchUp() = default;
    ConsoleCatchUp(const ConsoleCatchUp&) = delete;
    ConsoleCatchUp& operator=(const ConsoleCatchUp&) = delete;
    ~ConsoleCatchUp() {
        corvel::console::catch_up([](const std::function<void()>& wait) {
            GilRelease nogil;  // the batch in flight needs the lock to finish
            wait();
        });
    }
};
using release_gil = py::call_guard<ConsoleCatchUp, GilRelease>;

// The same for a part of a binding's body: the lock is let go for the scope, and the console text
// queued meanwhile is delivered once it is taken back, so a line logged during the call can never
// land inside the script's next print.
//
//   { ScopedRelease nogil; route = plan(...); }
class ScopedRelease {
public:
    ScopedRelease() = default;
    ScopedRelease(const ScopedRelease&) = delete;
    ScopedRelease& operator=(const ScopedRelease&) = delete;

private:
    ConsoleCatchUp catch_up_;  // declared first: runs last, with the lock taken back
    GilRelease nogil_;
};

// A C++ thread's pass into the interpreter. Take one before acquiring the interpreter lock on a thread
// Python did not start: once the host begins to close, no pass is handed out, and the exit routine
// waits (with the lock released) until every pass already handed out is given back, so no C++ thread
// can be waiting for the lock while the interpreter finalizes.
//
//   HostEntry entry;
//   if (!entry) return;            // closing: leave Python alone
//   py::gil_scoped_acquire gil;    // declared after the pass, so released before it
class HostEntry {
public:
    HostEntry();
    ~HostEntry();
    HostEntry(const HostEntry&) = delete;
    HostEntry& operator=(const HostEntry&) = delete;
    explicit operator bool() const noexcept { return admitted_; }

private:
    bool admitted_ = false;
};

// A Python callable held by C++ and callable from any thread.
//
//   PyCallback cb{py_fn};                 // with the GIL (in a binding)
//   speech::add_handler(re, [cb](const std::string& line) { cb(line); });
//   bool ok = cb.call<bool>(1, "x");      // any thread, no C++ lock held
//
// Copies and destruction need no interpreter lock. A call takes the lock, converts arguments and the
// result, and turns a Python error into the C++ error (rethrow_python_error). Once the host is closing it
// refuses to run and throws corvel::RuntimeError("Python host is closing") -- an ordinary error.
class PyCallback {
public:
    PyCallback() = default;
    explicit PyCallback(py::object fn);  // needs the interpreter lock

    explicit operator bool() const noexcept { return static_cast<bool>(fn_); }
    // The callable itself (take the interpreter lock before using it).
    const py::object& object() const;

    template <class R = void, class... Args>
    R call(Args&&... args) const {
        check_callable();
        HostEntry entry;
        if (!entry) throw corvel::RuntimeError("Python host is closing");
        py::gil_scoped_acquire gil;
        try {
            py::object result = (*fn_)(std::forward<Args>(args)...);
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return result.template cast<R>();
            }
        } catch (py::error_already_set& e) {
            rethrow_python_error(e);
        } catch (const py::cast_error& e) {
            throw corvel::TypeError(e.what());
        }
    }

    template <class... Args>
    void operator()(Args&&... args) const {
        call<void>(std::forward<Args>(args)...);
    }

private:
    void check_callable() const;
    std::shared_ptr<py::object> fn_;
};

}  // namespace corvel::binding
