// corvel.gamehp: HP read through the agent, trusted as far as it agrees with the spoken HP.
#include <pybind11/stl.h>

#include <optional>

#include "binding.h"
#include "gamehp/gamehp.h"

namespace py = pybind11;
namespace hp = corvel::gamehp;
using corvel::binding::release_gil;

namespace {

py::object opt_int(const std::optional<long long>& v) { return v ? py::object(py::int_(*v)) : py::object(py::none()); }

void bind(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "gamehp", "The character's HP through the agent (memory HP).");
    m.def("reset", &hp::reset);
    m.def("_safe_to_read", &hp::safe_to_read, release_gil());
    m.def("_raw_read", &hp::raw_read, release_gil());
    m.def("calibrate", &hp::calibrate, py::arg("nvda_hp"), release_gil());
    m.def("why_untrusted", &hp::why_untrusted);
    m.def("trusted", &hp::trusted, release_gil());
    m.def("read", &hp::read, release_gil());

    m.attr("_READ_TTL") = hp::READ_TTL;
    m.attr("_AGREE_NEEDED") = hp::AGREE_NEEDED;
    m.attr("_DISAGREE_NEEDED") = hp::DISAGREE_NEEDED;
    m.attr("_TOLERANCE") = hp::TOLERANCE;
    m.attr("_ABS_TOLERANCE") = hp::ABS_TOLERANCE;
    m.attr("_STEADY_WINDOW") = hp::STEADY_WINDOW;

    m.def("__getattr__", [](const std::string& name) -> py::object {
        if (name == "ENABLED") return py::bool_(hp::enabled());
        const hp::detail::Snapshot s = hp::detail::snapshot();
        if (name == "_cached_hp") return opt_int(s.cached_hp);
        if (name == "_cached_t") return py::float_(s.cached_t);
        if (name == "_agreements") return py::int_(s.agreements);
        if (name == "_disagreements") return py::int_(s.disagreements);
        if (name == "_trusted") return py::bool_(s.trusted);
        if (name == "_logged_trust") return py::bool_(s.logged_trust);
        if (name == "_prev_mem") return opt_int(s.prev_mem);
        if (name == "_prev_mem_t") return py::float_(s.prev_mem_t);
        throw py::attribute_error("module 'corvel.gamehp' has no attribute '" + name + "'");
    });
}

}  // namespace

CORVEL_BINDING(63, gamehp, bind);
