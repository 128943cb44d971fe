// corvel.memsafe: the read-safety gate.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "memsafe/memsafe.h"

namespace py = pybind11;
namespace ms = corvel::memsafe;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// The guard of a declared world rebuild: `with memsafe.transition("walk_off_map"): ...`.
struct PyTransition {
    ms::Transition t;
};

}  // namespace

void bind_memsafe(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "memsafe", "May game state be read through the agent right now?");

    py::class_<PyTransition>(m, "_Transition")
        .def(py::init([](const std::string& reason) { return PyTransition{ms::Transition(reason)}; }),
             py::arg("reason") = "")
        .def_property_readonly("reason", [](const PyTransition& self) { return self.t.reason(); })
        .def("__enter__",
             [](py::object self) {
                 self.cast<PyTransition&>().t.enter();
                 return self;
             })
        .def("__exit__", [](PyTransition& self, const py::args&) {
            self.t.leave();
            return false;  // an error of the guarded operation passes on
        });

    m.def("safe_to_read", [](const std::string& purpose) { return ms::safe_to_read(purpose); },
          py::arg("purpose") = "", release_gil());
    m.def("note_result", &ms::note_result, py::arg("ok"));
    m.def("transition", [](const std::string& reason) { return PyTransition{ms::Transition(reason)}; },
          py::arg("reason") = "");
    m.def(
        "note_transition",
        [](const std::string& reason, std::optional<double> settle) { ms::note_transition(reason, settle); },
        py::arg("reason") = "", py::arg("settle") = py::none(), release_gil());
    m.def("in_transition", &ms::in_transition);
    m.def("last_refusal", &ms::last_refusal);
    m.def("status", &ms::status);
    m.def("reset", &ms::reset);
    m.def("_refuse", [](const std::string& why) { return ms::detail::refuse(why); }, py::arg("why"));
    m.def("_try_reattach", &ms::detail::try_reattach, release_gil());
    // Tests and diagnosis: the last map change counts as that many seconds older.
    m.def("_age_map_change", &ms::detail::age_map_change, py::arg("seconds"));
    m.def("_kick_reattach_async", &ms::detail::kick_reattach_async, release_gil());

    m.attr("_MAX_TRANSITION_SEC") = ms::MAX_TRANSITION_SEC;
    m.attr("_MAP_SETTLE_SEC") = ms::MAP_SETTLE_SEC;
    m.attr("_BACKOFF_BASE") = ms::BACKOFF_BASE;
    m.attr("_BACKOFF_MAX") = ms::BACKOFF_MAX;
    m.attr("_REATTACH_EVERY") = ms::REATTACH_EVERY;
    m.attr("_REFUSAL_FRESH_SEC") = ms::REFUSAL_FRESH_SEC;

    // The gate's state, read-only, for diagnosis.
    add_live(m, {
        {"_transition_depth", [] { return ms::detail::snapshot().transition_depth; }},
        {"_transition_started", [] { return script_time(ms::detail::snapshot().transition_started); }},
        {"_transition_reason", [] { return ms::detail::snapshot().transition_reason; }},
        {"_last_map_seen", [] { return ms::detail::snapshot().last_map_seen; }},
        {"_last_map_change_t", [] { return script_time(ms::detail::snapshot().last_map_change_t); }},
        {"_consec_failures", [] { return ms::detail::snapshot().consec_failures; }},
        {"_blocked_until", [] { return script_time(ms::detail::snapshot().blocked_until); }},
        {"_last_refusal", [] { return ms::detail::snapshot().last_refusal; }},
        {"_last_refusal_t", [] { return script_time(ms::detail::snapshot().last_refusal_t); }},
        {"_reattach_last", [] { return script_time(ms::detail::snapshot().reattach_last); }},
    });
}

}  // namespace corvel::binding
