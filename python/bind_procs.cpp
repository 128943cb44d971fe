// corvel.procs: the reactive skills (special keys, the three speech triggers, the swing's picks).
// Scripts reach it as the package's module; none of its names is a package name. Times cross as
// script times; the picks that may read T run without the interpreter lock.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "base/text.h"
#include "procs/procs.h"

namespace py = pybind11;
namespace pr = corvel::procs;

namespace corvel::binding {

namespace {

std::optional<double> proc_now(const std::optional<double>& now) {
    if (!now) return std::nullopt;
    return internal_time(*now);
}

// A distance as a number, a text holding a number, or anything float() takes; none otherwise.
std::optional<double> proc_yards(const py::handle& v) {
    if (v.is_none()) return std::nullopt;
    if (py::isinstance<py::str>(v)) return text::parse_float(v.cast<std::string>());
    try {
        return py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
    } catch (const py::error_already_set&) {
        return std::nullopt;
    }
}

}  // namespace

void bind_procs(py::module_& pkg) {
    auto m = submodule(pkg, "procs", "Reactive skills: special keys, their triggers and the swing's picks.");

    py::tuple table(pr::DEDICATED_KEYS.size());
    for (std::size_t i = 0; i < pr::DEDICATED_KEYS.size(); ++i)
        table[i] = py::make_tuple(pr::DEDICATED_KEYS[i].tag, pr::DEDICATED_KEYS[i].setting);
    m.attr("_DEDICATED_KEYS") = table;
    m.attr("CRITICAL_WINDOW_SEC") = pr::CRITICAL_WINDOW_SEC;
    m.attr("VENGEANCE_WINDOW_SEC") = pr::VENGEANCE_WINDOW_SEC;
    m.attr("VENGEANCE_COOLDOWN_SEC") = pr::VENGEANCE_COOLDOWN_SEC;
    m.attr("LEAP_SHARED_COOLDOWN_SEC") = pr::LEAP_SHARED_COOLDOWN_SEC;
    m.attr("RELENTLESS_CHECK_GAP_SEC") = pr::RELENTLESS_CHECK_GAP_SEC;

    m.def("_dedicated", [](const std::string& tag) { return pr::dedicated(tag); }, py::arg("name"));
    m.def("special_for_key", [](std::optional<std::string> key) { return pr::special_for_key(key.value_or("")); },
          py::arg("key"));
    m.def("configured_special", [](const std::string& tag) { return pr::configured_special(tag); }, py::arg("name"));
    m.def("configured_names", &pr::configured_names);
    m.def("_leap_pair", &pr::leap_pair);

    m.def("arm", &pr::arm, release_gil());
    m.def("reset", &pr::reset, release_gil());
    m.def("read_t_metric", &pr::read_t_metric, py::arg("timeout") = 0.8, py::arg("force") = false, release_gil());
    for (auto [name, fn] : {std::pair{"preempt", &pr::preempt}, std::pair{"vengeance_pick", &pr::vengeance_pick},
                            std::pair{"relentless_pick", &pr::relentless_pick}})
        m.def(name, [fn = fn](std::optional<double> now) {  // a structured binding is no capture in clang 14
            ScopedRelease nogil;
            return fn(proc_now(now));
        }, py::arg("now") = py::none());
    m.def("leap_opener", [](py::object yards) {
        const std::optional<double> d = proc_yards(yards);
        ScopedRelease nogil;
        return pr::leap_opener(d);
    }, py::arg("yards"));
    m.def("note_press", [](const std::string& key) {
        ScopedRelease nogil;
        pr::note_press(key);
    }, py::arg("key"));
    m.def("_on_critical", [](py::object) { pr::on_critical(); }, py::arg("match") = py::none(), release_gil());
    m.def("_on_dodge", [](py::object) { pr::on_dodge(); }, py::arg("match") = py::none(), release_gil());
    m.def("_on_dodged_attack", [](py::object) { pr::on_dodged_attack(); }, py::arg("match") = py::none(), release_gil());

    add_live(m, {
        {"_handlers_armed", [] { return pr::detail::snapshot().handlers_armed; }},
        {"_critical_chain", [] { return pr::detail::snapshot().critical_chain; }},
        {"_last_critical_at", [] { return script_time(pr::detail::snapshot().last_critical_at); }},
        {"_pyroblast_ready", [] { return pr::detail::snapshot().pyroblast_ready; }},
        {"_suppress_pending", [] { return pr::detail::snapshot().suppress_pending; }},
        {"_vengeance_ready_until", [] { return script_time(pr::detail::snapshot().vengeance_ready_until); }},
        {"_vengeance_next_ok", [] { return script_time(pr::detail::snapshot().vengeance_next_ok); }},
        {"_leap_ready_at", [] { return script_time(pr::detail::snapshot().leap_ready_at); }},
        {"_relentless_next_check", [] { return script_time(pr::detail::snapshot().relentless_next_check); }},
    });
}

}  // namespace corvel::binding
