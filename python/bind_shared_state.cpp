// corvel.shared_state: the process's shared locks and events, and the menu pause.
//
// The lock and event objects Python sees are the C++ objects themselves (bound by reference), so a
// farm script holding info_lock blocks the C++ threads that take it, and the other way round. Every
// wait releases the interpreter lock.
#include <functional>
#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "base/sync.h"
#include "shared_state/shared_state.h"

namespace py = pybind11;
namespace ss = corvel::shared_state;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// Python's Event.wait: None waits without limit, zero or a negative time-out only tests the flag.
double event_timeout(const py::object& timeout) {
    if (timeout.is_none()) return -1;
    const double t = timeout.cast<double>();
    return t > 0 ? t : 0;
}

// The menu-pause guard as Python sees it: the share is taken at __enter__, given back at __exit__.
struct PauseGuard {};

// The released-shares guard as Python sees it: the count is taken at __enter__, not at creation.
struct PauseReleasedGuard {
    std::optional<int> mine;
};

template <class L>
void bind_lock_type(py::module_& m, const char* name, const char* doc) {
    if (py::detail::get_type_info(typeid(L))) {
        // Another submodule registered the type first: share it under this name as well.
        m.attr(name) = py::type::of<L>();
        return;
    }
    py::class_<L>(m, name, doc)
        .def("acquire", &L::acquire, py::arg("blocking") = true, py::arg("timeout") = -1, release_gil())
        .def("release", &L::release)
        .def("locked", &L::locked)
        .def("_is_owned", &L::held_by_current_thread)
        .def("__enter__", [](L& l) { return l.acquire(true, -1); }, release_gil())
        .def("__exit__", [](L& l, const py::args&) { l.release(); })
        .def("__repr__", [name](const L& l) {
            return std::string("<corvel.shared_state.") + name + (l.locked() ? " locked>" : " unlocked>");
        });
}

void bind_event_type(py::module_& m) {
    if (py::detail::get_type_info(typeid(corvel::Event))) {
        m.attr("Event") = py::type::of<corvel::Event>();
        return;
    }
    py::class_<corvel::Event>(m, "Event", "A manual-reset flag (threading.Event semantics).")
        .def("set", &corvel::Event::set)
        .def("clear", &corvel::Event::clear)
        .def("is_set", &corvel::Event::is_set)
        .def(
            "wait",
            [](const corvel::Event& e, const py::object& timeout) {
                const double t = event_timeout(timeout);
                corvel::binding::ScopedRelease nogil;
                return e.wait(t);
            },
            py::arg("timeout") = py::none())
        .def("__repr__", [](const corvel::Event& e) {
            return std::string("<corvel.shared_state.Event ") + (e.is_set() ? "set>" : "unset>");
        });
}

py::object optional_float(const std::optional<double>& v) {
    if (!v) return py::none();
    return py::float_(*v);
}

// What paused_background(operation) returns: every call runs inside a fresh menu-pause guard. It
// carries the operation's name and text, as functools.wraps gives them, and binds as a method.
struct PausedCall {
    std::function<py::object(py::args, py::kwargs)> call;
};

py::object paused_call(py::object operation) {
    auto call = ss::paused_background(
        [operation](py::args args, py::kwargs kwargs) { return operation(*args, **kwargs); });
    py::object wrapper = py::cast(PausedCall{std::move(call)});
    for (const char* attr : {"__module__", "__name__", "__qualname__", "__doc__", "__annotations__"})
        if (py::hasattr(operation, attr)) py::setattr(wrapper, attr, operation.attr(attr));
    if (py::hasattr(operation, "__dict__")) wrapper.attr("__dict__").attr("update")(operation.attr("__dict__"));
    wrapper.attr("__wrapped__") = operation;
    return wrapper;
}

void bind_paused_call(py::module_& m) {
    py::class_<PausedCall>(m, "_PausedCall", py::dynamic_attr())
        .def("__call__", [](const PausedCall& self, py::args args, py::kwargs kwargs) {
            return self.call(std::move(args), std::move(kwargs));
        })
        .def(
            "__get__",
            [](py::object self, py::object obj, py::object) -> py::object {
                if (obj.is_none()) return self;
                return py::reinterpret_steal<py::object>(PyMethod_New(self.ptr(), obj.ptr()));
            },
            py::arg("obj"), py::arg("objtype") = py::none());
    m.def("paused_background", &paused_call, py::arg("operation"),
          "Wrap operation so that every call runs inside the menu pause (a fresh guard per call).");
}


}  // namespace

void bind_shared_state(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "shared_state",
                                        "Locks and events shared by every thread, and the menu pause.");

    bind_lock_type<corvel::Lock>(m, "Lock", "A plain (not re-entrant) lock shared with the C++ side.");
    bind_lock_type<corvel::RLock>(m, "RLock", "A re-entrant lock shared with the C++ side.");
    bind_event_type(m);

    const auto ref = py::return_value_policy::reference;
    m.attr("info_lock") = py::cast(&ss::info_lock, ref);
    m.attr("query_lock") = py::cast(&ss::query_lock, ref);
    m.attr("bag_lock") = py::cast(&ss::bag_lock, ref);
    m.attr("typing_exclusive") = py::cast(&ss::typing_exclusive, ref);
    m.attr("suppress_focus_pause") = py::cast(&ss::suppress_focus_pause, ref);
    m.attr("game_disconnected") = py::cast(&ss::game_disconnected, ref);
    m.attr("login_in_progress") = py::cast(&ss::login_in_progress, ref);
    m.attr("pause_background") = py::cast(&ss::pause_background, ref);
    // Farm scripts take these two from the package itself.
    pkg.attr("info_lock") = m.attr("info_lock");
    pkg.attr("query_lock") = m.attr("query_lock");

    m.def("login_walk_is_mine", &ss::login_walk_is_mine);
    m.def("reset_run_state", &ss::reset_run_state);
    m.def("release_my_background_pause", &ss::release_my_background_pause);
    m.def("restore_background_pause", &ss::restore_background_pause, py::arg("mine"));
    m.def("seconds_since_menu_flow", [] { return optional_float(ss::seconds_since_menu_flow()); });
    m.def("_note_menu_flow_ended", &ss::detail::note_menu_flow_ended);

    // Python's guard begins at __enter__ (the C++ guard begins at construction).
    py::class_<PauseGuard>(m, "_BackgroundPause", "Scoped guard: the menu pause held for this thread.")
        .def(py::init<>())
        .def("__enter__", [](py::object self) { ss::BackgroundPause::begin(); return self; })
        .def("__exit__", [](PauseGuard&, const py::args&) { ss::BackgroundPause::end(); return false; });

    py::class_<PauseReleasedGuard>(m, "_BackgroundPauseReleased",
                                   "Scoped guard: this thread's shares of the menu pause handed back.")
        .def(py::init<>())
        .def_property_readonly("_mine", [](const PauseReleasedGuard& g) -> py::object {
            if (!g.mine) return py::none();
            return py::int_(*g.mine);
        })
        .def("__enter__",
             [](py::object self) {
                 self.cast<PauseReleasedGuard&>().mine = ss::release_my_background_pause();
                 return self;
             })
        .def("__exit__", [](PauseReleasedGuard& g, const py::args&) {
            ss::restore_background_pause(g.mine.value_or(0));
            return false;
        });

    m.def("background_paused", [] { return PauseGuard{}; });
    m.def("background_pause_released", [] { return PauseReleasedGuard{}; });

    add_live(m, {
        // Identifier of the thread running the login walk, or None.
        {"login_thread_ident", &ss::login_thread_ident,
         [](py::handle v) {
             if (v.is_none()) {
                 ss::set_login_thread_ident(std::nullopt);
             } else {
                 ss::set_login_thread_ident(v.cast<ss::ThreadIdent>());
             }
         }},
        {"_pause_depth", &ss::detail::pause_depth},
        {"_pause_threads", &ss::detail::pause_threads},
        {"_menu_flow_ended_time", [] { return script_time(ss::detail::menu_flow_ended_time()); }},
    });
    // The C++ side's own view of a lock, for checking that Python holds the very same object.
    m.def("_cpp_locked", [](const std::string& name) {
        if (name == "info_lock") return ss::info_lock.locked();
        if (name == "query_lock") return ss::query_lock.locked();
        if (name == "bag_lock") return ss::bag_lock.locked();
        if (name == "typing_exclusive") return ss::typing_exclusive.locked();
        throw corvel::ValueError("no shared lock named " + name);
    });

    bind_paused_call(m);
}

}  // namespace corvel::binding
