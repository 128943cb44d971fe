// corvel.buffs: the buff engine (slots, the shared T reading, groups and turns, readiness, casting).
// Scripts reach it as the package's module; none of its names is a package name. Times cross as
// script times; calls that may press keys or wait for the game run without the interpreter lock.
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "buffs/buffs.h"

namespace py = pybind11;
namespace bf = corvel::buffs;

namespace corvel::binding {

namespace {

py::object buff_sig_out(const bf::GroupSig& sig) {
    if (const auto* ids = std::get_if<std::vector<int>>(&sig)) {
        py::tuple t(ids->size());
        for (std::size_t i = 0; i < ids->size(); ++i) t[i] = py::int_((*ids)[i]);
        return t;
    }
    const auto& pair = std::get<std::pair<std::string, double>>(sig);
    return py::make_tuple(pair.first, pair.second);
}

template <class V>
py::dict buff_sig_map(const std::vector<std::pair<bf::GroupSig, V>>& entries, bool times) {
    py::dict d;
    for (const auto& [sig, v] : entries) {
        if constexpr (std::is_same_v<V, double>) d[buff_sig_out(sig)] = times ? script_time(v) : v;
        else d[buff_sig_out(sig)] = v;
    }
    return d;
}

}  // namespace

void bind_buffs(py::module_& pkg) {
    auto m = submodule(pkg, "buffs", "The buff engine: buff slots, the shared T reading and the continuous heal.");

    py::class_<bf::BuffSkill>(m, "BuffSkill")
        .def(py::init([](int id, std::string key, std::string condition, double requirement, double recast, bool fights) {
                 return bf::BuffSkill{id, std::move(key), std::move(condition), requirement, recast, fights};
             }),
             py::arg("id"), py::arg("key"), py::arg("condition"), py::arg("requirement"), py::arg("recast") = 0.0,
             py::arg("use_during_fights") = false)
        .def_readonly("id", &bf::BuffSkill::id)
        .def_readonly("key", &bf::BuffSkill::key)
        .def_readonly("condition", &bf::BuffSkill::condition)
        .def_readonly("requirement", &bf::BuffSkill::requirement)
        .def_readonly("recast", &bf::BuffSkill::recast)
        .def_readonly("use_during_fights", &bf::BuffSkill::use_during_fights)
        .def(py::self == py::self)
        .def("__repr__", [](const bf::BuffSkill& s) {
            return "BuffSkill(id=" + std::to_string(s.id) + ", key=" + py::repr(py::str(s.key)).cast<std::string>() +
                   ", condition=" + py::repr(py::str(s.condition)).cast<std::string>() +
                   ", requirement=" + py::repr(py::float_(s.requirement)).cast<std::string>() +
                   ", recast=" + py::repr(py::float_(s.recast)).cast<std::string>() +
                   ", use_during_fights=" + (s.use_during_fights ? "True" : "False") + ")";
        });

    m.attr("_BUFF_T_CACHE_SEC") = bf::BUFF_T_CACHE_SEC;
    m.attr("_CONDITIONAL_SINGLE_INTERVAL_SEC") = bf::CONDITIONAL_SINGLE_INTERVAL_SEC;
    m.attr("_CONDITIONAL_MULTI_INTERVAL_SEC") = bf::CONDITIONAL_MULTI_INTERVAL_SEC;
    m.attr("_COMBO_BUFF_REUSE_SEC") = bf::COMBO_BUFF_REUSE_SEC;
    m.attr("_T_REPLY_PATTERN") = std::string(bf::T_REPLY_PATTERN);

    m.def("reset_state", &bf::reset_state);
    m.def("enabled", &bf::enabled);
    m.def("_configured_skills", &bf::configured_skills);
    m.def("_parse_t_metric", [](std::optional<std::string> text) {
        return text ? bf::parse_t_metric(*text) : bf::parse_t_metric(std::nullopt);
    }, py::arg("text"));
    for (const char* name : {"_read_t_metric", "read_t_metric"})
        m.def(name, &bf::read_t_metric, py::arg("timeout") = 0.8, py::kw_only(), py::arg("force") = false,
              py::arg("total_timeout") = py::none(), release_gil());

    m.def("_signature", [](const bf::BuffSkill& s) { return buff_sig_out(bf::signature(s)); });
    m.def("_explicit_group", [](const bf::BuffSkill& s, const bf::Skills& skills) -> py::object {
        auto g = bf::explicit_group(s, skills);
        return g ? buff_sig_out(*g) : py::none();
    });
    m.def("_group_sig", [](const bf::BuffSkill& s, const bf::Skills& skills) { return buff_sig_out(bf::group_sig(s, skills)); });
    m.def("_matching", &bf::matching);
    m.def("_is_shared", &bf::is_shared);
    m.def("_turn_allowed", &bf::turn_allowed);
    m.def("_mark_used", [](const bf::BuffSkill& s, const bf::Skills& skills, double used_at) {
        bf::mark_used(s, skills, internal_time(used_at));
    });
    m.def("_is_ready", [](const bf::BuffSkill& s, double now, const bf::Skills& skills) {
        ScopedRelease nogil;
        return bf::is_ready(s, internal_time(now), skills);
    });
    m.def("_conditionals", &bf::conditionals);
    m.def("_conditional_turn_allowed", [](const bf::BuffSkill& s, const bf::Skills& skills, double now) {
        return bf::conditional_turn_allowed(s, skills, internal_time(now));
    });
    m.def("_mark_conditional_used", [](const bf::BuffSkill& s, const bf::Skills& skills, double used_at) {
        bf::mark_conditional_used(s, skills, internal_time(used_at));
    });
    m.def("rage_buff_waiting", &bf::rage_buff_waiting, py::arg("metric") = py::none(), py::arg("in_combat") = true);
    m.def("combo_reservation_active", &bf::combo_reservation_active);

    m.def("maybe_use", &bf::maybe_use, py::arg("in_combat"), release_gil());
    m.def("maybe_continuous_heal", &bf::maybe_continuous_heal, py::arg("in_combat"), release_gil());
    m.def("_held_cast", [](const std::string& key, double hold_s) {
        ScopedRelease nogil;
        bf::held_cast(key, hold_s);
    }, py::arg("key"), py::arg("hold_s"));
    m.def("_ensure_tab_for", [](std::optional<std::string> key) {
        ScopedRelease nogil;
        return key ? bf::ensure_tab_for(std::string_view(*key)) : bf::ensure_tab_for(std::nullopt);
    }, py::arg("key") = py::none());

    add_live(m, {
        {"_last_t_at", [] { return script_time(bf::detail::t_cache().at); },
         [](py::handle v) { bf::detail::set_t_cache(internal_time(v.cast<double>()), bf::detail::t_cache().metric); }},
        {"_last_t_metric", [] { return bf::detail::t_cache().metric; },
         [](py::handle v) { bf::detail::set_t_cache(bf::detail::t_cache().at, v.cast<std::optional<int>>()); }},
        {"_conditional_last_used", [] { return script_time(bf::detail::conditional_last_used()); },
         [](py::handle v) { bf::detail::set_conditional_last_used(internal_time(v.cast<double>())); }},
        {"_conditional_next_id", [] { return bf::detail::conditional_next_id(); },
         [](py::handle v) { bf::detail::set_conditional_next_id(v.cast<std::optional<int>>()); }},
        {"_cont_heal_last_used", [] { return script_time(bf::detail::cont_heal_last_used()); }},
        {"_cont_heal_last_kill_seen", [] { return script_time(bf::detail::cont_heal_last_kill_seen()); }},
        {"_skill_last_used", [] {
             py::dict d;
             for (const auto& [id, t] : bf::detail::skill_last_used()) d[py::int_(id)] = script_time(t);
             return d;
         }},
        {"_shared_last_used", [] { return buff_sig_map(bf::detail::shared_last_used(), true); }},
        {"_shared_next", [] { return buff_sig_map(bf::detail::shared_next(), false); }},
    });
}

}  // namespace corvel::binding
