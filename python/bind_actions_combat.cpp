// corvel.actions (combat): the target line, target binding, fight caps and fleeing, attack skills and
// the skill bar, the rotation and the swing, the attack switches, the ignore list and player detection;
// and the combat names of the script API on the package.
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "live.h"
#include "actions/combat.h"
#include "actions/combat_binding.h"
#include "actions/combat_caps.h"
#include "actions/combat_cleanse.h"
#include "actions/combat_flags.h"
#include "actions/combat_skills.h"
#include "actions/combat_swing.h"
#include "actions/hooks.h"
#include "actions/nav_attack.h"
#include "actions/prof_skill.h"
#include "actions/random_walk.h"
#include "actions/target_line.h"
#include "speech/waiters.h"

namespace py = pybind11;
namespace ac = corvel::actions;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

std::vector<std::string> combat_texts_of(const py::args& args) {
    std::vector<std::string> out;
    for (py::handle a : args) {
        if (!py::isinstance<py::str>(a)) throw corvel::TypeError("a name must be text");
        out.push_back(a.cast<std::string>());
    }
    return out;
}

// ignore_mob fails at a name that is not text, after adding the names before it.
void combat_ignore_each(const py::args& names) {
    for (py::handle a : names) {
        if (!py::isinstance<py::str>(a)) throw corvel::TypeError("ignore_mob() names must be text");
        ac::ignore_mob({a.cast<std::string>()});
    }
}

std::vector<ac::AttackSkill> combat_rotation_of(const py::iterable& skills) {
    std::vector<ac::AttackSkill> rot;
    for (py::handle item : skills) {
        auto pair = item.cast<py::sequence>();
        rot.push_back({pair[0].cast<std::string>(), pair[1].cast<double>()});
    }
    return rot;
}

py::object combat_rotation_list(const std::optional<std::vector<ac::AttackSkill>>& rot) {
    if (!rot) return py::none();
    py::list out;
    for (const ac::AttackSkill& s : *rot) out.append(py::make_tuple(s.key, s.cooldown));
    return out;
}

py::object combat_corpse(const std::optional<ac::CorpseTile>& c) {
    if (!c) return py::none();
    return py::make_tuple(c->x, c->y, c->name);
}

// The worker, the cleanse, the profession skill, the navigate-and-attack loop and the three small
// background features.
void bind_actions_worker(py::module_& m) {
    m.def("enable_single_target_attack", &ac::enable_single_target_attack, release_gil());
    m.def("disable_single_target_attack", &ac::disable_single_target_attack, release_gil());
    m.def("single_target_alive", &ac::single_target_alive);

    m.def("debuff_present", [](const std::optional<std::string>& t) { return ac::debuff_present(t.value_or("")); },
          py::arg("text") = py::none());
    m.def("note_debuff_status", [](const std::optional<std::string>& t) { return ac::note_debuff_status(t.value_or("")); },
          py::arg("text") = "");
    m.def("_player_debuff_remove_key", [](const std::optional<std::string>& k) {
        return ac::player_debuff_remove_key(k.value_or(""));
    }, py::arg("key"));
    m.def("maybe_remove_debuff", [](const std::optional<std::string>& t) { return ac::maybe_remove_debuff(t.value_or("")); },
          py::arg("text") = "", release_gil());
    m.def("reset_debuff_state", &ac::reset_debuff_state);

    m.def("use_prof_skill_after_kill", &ac::use_prof_skill_after_kill, py::arg("eid") = py::none(), release_gil());
    m.def("_corpse_tile", [](std::optional<long long> eid) {
        std::optional<ac::CorpseTile> c;
        {
            corvel::binding::ScopedRelease nogil;
            c = ac::corpse_tile(eid);
        }
        return combat_corpse(c);
    }, py::arg("eid"));
    m.def("note_corpse", [](py::object x, py::object y, const std::optional<std::string>& name) {
        auto as_int = [](py::object v) -> std::optional<int> {
            try {
                return py::module_::import("builtins").attr("int")(v).cast<int>();
            } catch (py::error_already_set&) {  // a value int() refuses is "no corpse", as the caller meant
                return std::nullopt;
            }
        };
        auto xi = as_int(x), yi = as_int(y);
        if (xi && yi)
            ac::note_corpse(*xi, *yi, name.value_or(""));
        else
            ac::reset_prof_corpse();
    }, py::arg("x"), py::arg("y"), py::arg("name") = "");
    m.def("reset_prof_corpse", &ac::reset_prof_corpse);
    m.def("prof_skill_exhausted", &ac::prof_skill_exhausted);
    m.def("enable_prof_skill", &ac::enable_prof_skill, release_gil());
    m.def("reset_prof_skill_state", &ac::reset_prof_skill_state);

    m.def("enable_nav_attack", &ac::enable_nav_attack, py::arg("timeout") = 0.05, release_gil());
    m.def("disable_nav_attack", &ac::disable_nav_attack);
    m.def("set_movement_bounds", &ac::set_movement_bounds, py::arg("x1"), py::arg("x2"), py::arg("y1"), py::arg("y2"));
    m.def("start_random_going", &ac::start_random_going, py::arg("direction_update") = 3.0, release_gil());
    m.def("stop_random_going", &ac::stop_random_going, release_gil());
    m.def("enable_xp_control", &ac::enable_xp_control, py::arg("min_xp"), py::arg("check_every") = 60.0, release_gil());
    m.def("disable_xp_control", &ac::disable_xp_control);
    m.def("_xp_check_once", &ac::xp_check_once, py::arg("min_xp"), release_gil());
    m.def("enable_key_esc", &ac::enable_key_esc, py::arg("interval_sec") = 10.0, release_gil());
    m.def("disable_key_esc", &ac::disable_key_esc);

    add_live(m, {
        {"_single_target_running", &ac::single_target_running},
        {"_single_target_gen", &ac::single_target_gen},
        {"_grind_active", &ac::grind_active},
        {"_last_kill_time", [] { return script_time(ac::last_kill_time()); }},
        {"_debuff_remove_pending", &ac::debuff_remove_pending},
        {"_debuff_confirm_pending", &ac::debuff_confirm_pending},
        {"_prof_skill_done", &ac::prof_skill_exhausted},
        {"_prof_skill_uses", [] { return ac::prof_counts().uses; }},
        {"_prof_harvests", [] { return ac::prof_counts().harvests; }},
        {"_prof_corpse", [] { return combat_corpse(ac::prof_corpse()); }},
        {"_nav_attack_running", &ac::nav_attack_running},
        {"_nav_attack_enabled", &ac::nav_attack_enabled},
        {"_random_going", &ac::random_going},
        {"_rand_x_range", [] { return py::make_tuple(ac::movement_bounds().first.first, ac::movement_bounds().first.second); }},
        {"_rand_y_range", [] { return py::make_tuple(ac::movement_bounds().second.first, ac::movement_bounds().second.second); }},
        {"_xp_control_enabled", &ac::xp_control_enabled},
        {"_esc_enabled", &ac::key_esc_enabled},
    });
}

py::object combat_optional_text(const std::string& verdict) { return verdict.empty() ? py::object(py::none()) : py::str(verdict); }

}  // namespace

void bind_actions_combat(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    py::class_<ac::TargetLine>(m, "TargetLine")
        .def(py::init<std::string, long long, long long>(), py::arg("name"), py::arg("hp"), py::arg("yards") = 0)
        .def_readonly("name", &ac::TargetLine::name)
        .def_readonly("hp", &ac::TargetLine::hp)
        .def_readonly("yards", &ac::TargetLine::yards)
        .def(py::self == py::self)
        .def("__repr__", [](const ac::TargetLine& t) {
            return "TargetLine(name=" + py::repr(py::str(t.name)).cast<std::string>() + ", hp=" + std::to_string(t.hp) +
                   ", yards=" + std::to_string(t.yards) + ")";
        });
    m.def("parse_target_line", [](const std::optional<std::string>& text) { return ac::parse_target_line(text.value_or("")); },
          py::arg("text"));
    m.def("get_current_target", &ac::get_current_target);
    m.def("_acquire_target", &ac::acquire_target, py::arg("key"), py::arg("window") = py::none(), release_gil());

    // Target binding.
    py::object gone = py::module_::import("builtins").attr("object")();
    m.attr("ENTITY_GONE") = gone;
    m.attr("_GONE_VETO_TILES") = ac::GONE_VETO_TILES;
    m.def("_bind_target_entity", &ac::bind_target_entity, py::arg("name"), py::arg("radius") = py::none(), release_gil());
    m.def(
        "_entity_hp_by_id",
        [gone](std::optional<long long> eid) -> py::object {
            std::optional<long long> hp;
            {
                corvel::binding::ScopedRelease nogil;
                hp = ac::entity_hp_by_id(eid);
            }
            if (hp == ac::ENTITY_GONE) return gone;
            return hp ? py::object(py::int_(*hp)) : py::object(py::none());
        },
        py::arg("eid"));
    m.def("_target_hp_near", &ac::target_hp_near, py::arg("name"), py::arg("radius") = py::none(), release_gil());
    m.def("_target_still_present", &ac::target_still_present, py::arg("name"), py::arg("radius") = py::none(),
          release_gil());
    py::class_<ac::MemHP>(m, "_MemHP")
        .def(py::init([](const py::object& hp) {
                 return ac::MemHP(py::module_::import("builtins").attr("int")(hp).cast<long long>());
             }),
             py::arg("hp"))
        .def_readonly("_hp", &ac::MemHP::hp)
        .def("group", &ac::MemHP::group, py::arg("n"));

    // Caps and fleeing.
    m.def(
        "fight_cap_verdict",
        [](double elapsed, double since, double cap, double hard) {
            return combat_optional_text(ac::fight_cap_verdict(elapsed, since, cap, hard));
        },
        py::arg("elapsed"), py::arg("since_progress"), py::arg("cap"), py::arg("hard_mult") = 4.0);
    m.def("_flee_thresholds", &ac::flee_thresholds);
    m.def("_hp_reading_safe", [] {
        const ac::HpReading r = ac::hp_reading_safe();
        return py::make_tuple(r.hp, r.age);
    });
    m.def(
        "_emergency_retreat",
        [](py::object clog) {
            ac::CombatLog log;
            if (!clog.is_none()) {
                PyCallback cb{clog};
                log = [cb](std::string_view tag, std::string_view msg, const logger::Speak& sp) {
                    cb(std::string(tag), std::string(msg), sp.speak_text);
                };
            }
            corvel::binding::ScopedRelease nogil;
            ac::emergency_retreat(log);
        },
        py::arg("_clog") = py::none());
    // Tests and the modules above: the HP reading and the retreat tile as a Python callable gives
    // them (None: the fallback again).
    m.def("_set_hp_reading_source", [](py::object fn) {
        if (fn.is_none()) return ac::hp_reading_hook().set({});
        PyCallback cb{fn};
        ac::hp_reading_hook().set([cb] {
            auto [hp, age] = cb.call<std::pair<long long, double>>();
            return ac::HpReading{hp, age};
        });
    }, py::arg("fn"));
    m.def("_set_retreat_tile_source", [](py::object fn) {
        if (fn.is_none()) return ac::retreat_tile_hook().set({});
        PyCallback cb{fn};
        ac::retreat_tile_hook().set([cb](int dist) -> std::optional<TilePos> {
            auto t = cb.call<std::optional<std::pair<int, int>>>(dist);
            if (!t) return std::nullopt;
            return TilePos{t->first, t->second};
        });
    }, py::arg("fn"));

    // Attack skills, the bar, the rotation, the counters.
    m.def("_normalize_skill_key", [](const std::optional<std::string>& v) { return ac::normalize_skill_key(v.value_or("")); },
          py::arg("value"));
    m.def("_split_skill_tab", [](const std::optional<std::string>& k) { return ac::split_skill_tab(k.value_or("")); },
          py::arg("key"));
    m.def("_configured_attack_skills", [] { return combat_rotation_list(ac::configured_attack_skills()); });
    m.def("_remember_attack_skill_tab",
          [](const std::optional<std::string>& t) { return ac::remember_attack_skill_tab(t.value_or("")); }, py::arg("text"));
    m.def("ensure_attack_skill_tab", &ac::ensure_attack_skill_tab, py::arg("tab") = 1, py::kw_only(),
          py::arg("timeout") = 0.8, release_gil());
    m.def("reset_attack_skill_state", &ac::reset_attack_skill_state, release_gil());
    m.def(
        "_next_attack_skill",
        [](const py::iterable& skills, bool fallback) {
            auto rot = combat_rotation_of(skills);
            corvel::binding::ScopedRelease nogil;
            return ac::next_attack_skill(rot, fallback);
        },
        py::arg("skills"), py::arg("filler_fallback") = true);
    m.def("reset_skill_uses", &ac::reset_skill_uses);
    m.def("_note_skill_use", &ac::note_skill_use, py::arg("key"));
    m.def("_note_proc_press", &ac::note_proc_press, py::arg("key"), release_gil());
    m.def("_skill_use_summary", &ac::skill_use_summary);

    // The swing.
    m.def(
        "_ensure_filler_held",
        [](const py::iterable& rot) {
            auto r = combat_rotation_of(rot);
            corvel::binding::ScopedRelease nogil;
            ac::ensure_filler_held(r);
        },
        py::arg("rot"));
    m.def("release_filler", &ac::release_filler, release_gil());
    m.def("_do_attack", &ac::do_attack, py::arg("keys"), release_gil());
    m.def("attack", &ac::attack, py::arg("keys") = py::none(), py::arg("hold_alt") = py::none(), release_gil());

    // Switches and the ignore list.
    m.def("enable_attack", &ac::enable_attack);
    m.def("disable_attack", &ac::disable_attack);
    m.def("set_speed_attack", &ac::set_speed_attack, py::arg("seconds"));
    m.def("set_attack_type", &ac::set_attack_type, py::arg("mode"));
    m.def("enable_melee", &ac::enable_melee);
    m.def("disable_melee", &ac::disable_melee);
    {
        py::options no_signature;
        no_signature.disable_function_signatures();
        m.def("ignore_mob", &combat_ignore_each, "ignore_mob(*names) -> None\n\nNever attack monsters whose name contains one.");
        m.def("set_active_pets", [](const py::args& names) { ac::set_active_pets(combat_texts_of(names)); },
              "set_active_pets(*pet_names) -> None");
    }
    m.def("clear_ignored_mobs", &ac::clear_ignored_mobs);
    m.def("is_ignored", &ac::is_ignored, py::arg("mob_name"));

    // Players.
    m.def("note_entity_names", [](const py::iterable& names) {
        std::vector<std::string> texts;
        for (py::handle n : names)
            if (!n.is_none()) texts.push_back(py::str(n).cast<std::string>());
        ac::note_entity_names(texts);
    }, py::arg("names"));
    m.def("_note_player", [](const std::optional<std::string>& name, const std::string& how) {
        ac::note_player(name.value_or(""), how);
    }, py::arg("name"), py::arg("how"), release_gil());
    m.def("watch_for_players", &ac::watch_for_players, release_gil());
    m.def("is_player_name", [](const std::optional<std::string>& n) { return ac::is_player_name(n.value_or("")); },
          py::arg("name"));
    m.def("reset_player_names", &ac::reset_player_names);

    add_live(m, {
        {"_attack_enabled", &ac::attack_enabled,
         [](py::handle v) { v.cast<bool>() ? ac::enable_attack() : ac::disable_attack(); }},
        {"_speed_attack", &ac::speed_attack, [](py::handle v) { ac::set_speed_attack(v.cast<double>()); }},
        {"_melee_enabled", &ac::melee_enabled},
        {"_attack_type", &ac::attack_type},
        {"_ignored_mobs", [] { return py::set(py::cast(ac::ignored_mobs())); }},
        {"_player_names", [] { return py::set(py::cast(ac::player_names())); }},
        {"_attack_skill_tab", &ac::attack_skill_tab},
        {"_attack_skill_ready",
         [] {
             py::dict d;
             for (const auto& [k, t] : ac::attack_skill_ready()) d[py::str(k)] = script_time(t);
             return d;
         }},
        {"_filler_held", &ac::filler_held},
        {"_grind_eid", &ac::grind_eid},
    });

    bind_actions_worker(m);

    // The script API's combat names are the module's own objects.
    for (const char* name : {"get_current_target", "enable_attack", "disable_attack", "enable_nav_attack",
                             "disable_nav_attack", "enable_single_target_attack", "disable_single_target_attack",
                             "set_speed_attack", "set_attack_type", "attack", "enable_melee", "disable_melee",
                             "ignore_mob", "clear_ignored_mobs", "enable_key_esc", "disable_key_esc",
                             "set_movement_bounds", "start_random_going", "stop_random_going",
                             "enable_xp_control", "disable_xp_control"})
        pkg.attr(name) = m.attr(name);

    // Tests: the game's answer to a stat or HP query as a Python callable gives it, (key, pattern,
    // timeout) -> matched text or None (None as the callable: the real query again).
    auto sp = submodule(pkg, "speech");
    sp.def("_set_query_source", [](py::object fn) {
        if (fn.is_none()) return speech::query_hook().set({});
        PyCallback cb{fn};
        speech::query_hook().set([cb](std::string_view key, const std::shared_ptr<const Regex>& pattern,
                                      double timeout) -> std::optional<RegexMatch> {
            auto text = cb.call<std::optional<std::string>>(std::string(key), pattern->pattern(), timeout);
            if (!text) return std::nullopt;
            return pattern->search(*text);
        });
    }, py::arg("fn"));
}

}  // namespace corvel::binding
