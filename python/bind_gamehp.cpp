// corvel.gamehp: HP read through the agent, trusted as far as it agrees with the spoken HP.
#include <pybind11/stl.h>

#include <optional>

#include "binding.h"
#include "live.h"
#include "gamehp/gamehp.h"

namespace py = pybind11;
namespace hp = corvel::gamehp;
using corvel::binding::release_gil;

namespace corvel::binding {

void bind_gamehp(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "gamehp", "The character's HP through the agent (memory HP).");
    m.def("reset", &hp::reset);
    m.def("_safe_to_read", &hp::safe_to_read, release_gil());
    m.def("_raw_read", &hp::raw_read, py::arg("max_age") = hp::READ_TTL, release_gil());
    m.def("calibrate", [](std::optional<long long> nvda_hp) { hp::calibrate(nvda_hp); }, py::arg("nvda_hp"), release_gil());
    m.def("why_untrusted", &hp::why_untrusted);
    m.def("trusted", &hp::trusted, release_gil());
    m.def("read", &hp::read, release_gil());

    m.attr("_READ_TTL") = hp::READ_TTL;
    m.attr("_AGREE_NEEDED") = hp::AGREE_NEEDED;
    m.attr("_DISAGREE_NEEDED") = hp::DISAGREE_NEEDED;
    m.attr("_TOLERANCE") = hp::TOLERANCE;
    m.attr("_ABS_TOLERANCE") = hp::ABS_TOLERANCE;
    m.attr("_STEADY_WINDOW") = hp::STEADY_WINDOW;

    add_live(m, {
        {"ENABLED", &hp::enabled},
        {"_cached_hp", [] { return hp::detail::snapshot().cached_hp; }},
        {"_cached_t", [] { return script_time(hp::detail::snapshot().cached_t); }},
        {"_agreements", [] { return hp::detail::snapshot().agreements; }},
        {"_disagreements", [] { return hp::detail::snapshot().disagreements; }},
        {"_trusted", [] { return hp::detail::snapshot().trusted; }},
        {"_logged_trust", [] { return hp::detail::snapshot().logged_trust; }},
        {"_prev_mem", [] { return hp::detail::snapshot().prev_mem; }},
        {"_prev_mem_t", [] { return script_time(hp::detail::snapshot().prev_mem_t); }},
    });
}

}  // namespace corvel::binding
