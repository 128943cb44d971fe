#pragma once
// Live module attributes and the times scripts see.
//
// A live attribute is a value C++ changes at run time: read afresh at every access and, where a setter
// is given, written straight through to C++ (`keyboard._background_mode = True`). One table per module:
//
//   add_live(m, {
//       {"_running", [] { return al::running(); }},
//       {"_last_event_rx", [] { return script_time(al::last_event_rx()); }},
//       {"_delay_down", &kb::delay_down, [](py::handle v) { kb::set_delay_down(v.cast<double>()); }},
//   });
//
// Each entry becomes a property of the module's own class (a ModuleType subclass made on the first
// call for that module), so later tables for the same module simply add to it. A getter returns
// anything py::cast converts.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "base/clock.h"

namespace corvel::binding {

namespace py = pybind11;

struct Live {
    template <class Get>
    Live(const char* name, Get get) : name(name), get(wrap(std::move(get))) {}
    template <class Get, class Set>
    Live(const char* name, Get get, Set set) : name(name), get(wrap(std::move(get))), set(std::move(set)) {}

    const char* name;
    std::function<py::object()> get;
    std::function<void(py::handle)> set;  // empty: read-only

private:
    template <class Get>
    static std::function<py::object()> wrap(Get get) {
        return [get = std::move(get)]() -> py::object {
            auto value = get();
            if constexpr (std::is_base_of_v<py::handle, decltype(value)>) {
                return py::object(std::move(value));
            } else {
                return py::cast(std::move(value));
            }
        };
    }
};

void add_live(py::module_& m, std::initializer_list<Live> attrs);

// Times a script sees and passes are time.monotonic() readings; C++ keeps its own clock, which reads
// MONOTONIC_OFFSET more and runs faster in a sped-up test run (see base/clock.h). Every time stamp
// crossing the binding goes through these two. 0.0 means "never" on both sides.
inline double script_time(double internal) { return internal == 0.0 ? 0.0 : clock::to_steady_seconds(internal); }
inline double internal_time(double script) { return script == 0.0 ? 0.0 : clock::from_steady_seconds(script); }
inline std::optional<double> script_time(const std::optional<double>& internal) {
    if (!internal) return std::nullopt;
    return script_time(*internal);
}

}  // namespace corvel::binding
