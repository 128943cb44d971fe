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
#include "combat/combat.h"
#include "combat/binding.h"
#include "combat/caps.h"
#include "combat/cleanse.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "combat/swing.h"
#include "combat/hooks.h"
#include "combat/nav_attack.h"
#include "combat/prof_skill.h"
#include "combat/random_walk.h"
#include "actions/target_line.h"
#include "speech/waiters.h"

namespace py = pybind11;
namespace ac = corvel::actions;
namespace cm = corvel::combat;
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
        cm::ignore_mob({a.cast<std::string>()});
    }
}

std::vector<cm::AttackSkill> combat_rotation_of(const py::iterable& skills) {
    std::vector<cm::AttackSkill> rot;
    for (py::handle item : skills) {
        auto pair = item.cast<py::sequence>();
        rot.push_back({pair[0].cast<std::string>(), pair[1].cast<double>()});
    }
    return rot;
}

py::object combat_rotation_list(const std::optional<std::vector<cm::AttackSkill>>& rot) {
    if (!rot) return py::none();
    py::list out;
    for (const cm::AttackSkill& s : *rot) out.append(py::make_tuple(s.key, s.cooldown));
    return out;
}

py::object combat_corpse(const std::optional<cm::CorpseTile>& c) {
    if (!c) return py::none();
    return py::make_tuple(c->x, c->y, c->name);
}

// The worker, the cleanse, the profession skill, the navigate-and-attack loop and the three small
// background features.
void bind_actions_worker(py::module_& m) {
    m.def("enable_single_target_attack", &cm::enable_single_target_attack, release_gil());
    m.def("disable_single_target_attack", &cm::disable_single_target_attack, release_gil());
    m.def("single_target_alive", &cm::single_target_alive);

    m.def("debuff_present", [](const std::optional<std::string>& t) { return cm::debuff_present(t.value_or("")); },
          py::arg("text") = py::none());
    m.def("note_debuff_status", [](const std::optional<std::string>& t) { return cm::note_debuff_status(t.value_or("")); },
          py::arg("text") = "");
    m.def("_player_debuff_remove_key", [](const std::optional<std::string>& k) {
        return cm::player_debuff_remove_key(k.value_or(""));
    }, py::arg("key"));
    m.def("maybe_remove_debuff", [](const std::optional<std::string>& t) { return cm::maybe_remove_debuff(t.value_or("")); },
          py::arg("text") = "", release_gil());
    m.def("reset_debuff_state", &cm::reset_debuff_state);

    m.def("use_prof_skill_after_kill", &cm::use_prof_skill_after_kill, py::arg("eid") = py::none(), release_gil());
    m.def("_corpse_tile", [](std::optional<long long> eid) {
        std::optional<cm::CorpseTile> c;
        {
            corvel::binding::ScopedRelease nogil;
            c = cm::corpse_tile(eid);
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
            cm::note_corpse(*xi, *yi, name.value_or(""));
        else
            cm::reset_prof_corpse();
    }, py::arg("x"), py::arg("y"), py::arg("name") = "");
    m.def("reset_prof_corpse", &cm::reset_prof_corpse);
    m.def("prof_skill_exhausted", &cm::prof_skill_exhausted);
    m.def("enable_prof_skill", &cm::enable_prof_skill, release_gil());
    m.def("reset_prof_skill_state", &cm::reset_prof_skill_state);

    m.def("enable_nav_attack", &cm::enable_nav_attack, py::arg("timeout") = 0.05, release_gil());
    m.def("disable_nav_attack", &cm::disable_nav_attack);
    m.def("set_movement_bounds", &cm::set_movement_bounds, py::arg("x1"), py::arg("x2"), py::arg("y1"), py::arg("y2"));
    m.def("start_random_going", &cm::start_random_going, py::arg("direction_update") = 3.0, release_gil());
    m.def("stop_random_going", &cm::stop_random_going, release_gil());
    m.def("enable_xp_control", &cm::enable_xp_control, py::arg("min_xp"), py::arg("check_every") = 60.0, release_gil());
    m.def("disable_xp_control", &cm::disable_xp_control);
    m.def("_xp_check_once", &cm::xp_check_once, py::arg("min_xp"), release_gil());
    m.def("enable_key_esc", &cm::enable_key_esc, py::arg("interval_sec") = 10.0, release_gil());
    m.def("disable_key_esc", &cm::disable_key_esc);

    add_live(m, {
        {"_single_target_running", &cm::single_target_running},
        {"_single_target_gen", &cm::single_target_gen},
        {"_grind_active", &cm::grind_active},
        {"_last_kill_time", [] { return script_time(cm::last_kill_time()); }},
        {"_debuff_remove_pending", &cm::debuff_remove_pending},
        {"_debuff_confirm_pending", &cm::debuff_confirm_pending},
        {"_prof_skill_done", &cm::prof_skill_exhausted},
        {"_prof_skill_uses", [] { return cm::prof_counts().uses; }},
        {"_prof_harvests", [] { return cm::prof_counts().harvests; }},
        {"_prof_corpse", [] { return combat_corpse(cm::prof_corpse()); }},
        {"_nav_attack_running", &cm::nav_attack_running},
        {"_nav_attack_enabled", &cm::nav_attack_enabled},
        {"_random_going", &cm::random_going},
        {"_rand_x_range", [] { return py::make_tuple(cm::movement_bounds().first.first, cm::movement_bounds().first.second); }},
        {"_rand_y_range", [] { return py::make_tuple(cm::movement_bounds().second.first, cm::movement_bounds().second.second); }},
        {"_xp_control_enabled", &cm::xp_control_enabled},
        {"_esc_enabled", &cm::key_esc_enabled},
    });
}

py::object combat_optional_text(const std::string& verdict) { return verdict.empty() ? py::object(py::none()) : py::str(verdict); }

}  // namespace

void bind_combat(py::module_& pkg) {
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
    m.attr("_GONE_VETO_TILES") = cm::GONE_VETO_TILES;
    m.def("_bind_target_entity", &cm::bind_target_entity, py::arg("name"), py::arg("radius") = py::none(),
          py::arg("yards") = 0, release_gil());
    m.def(
        "_entity_hp_by_id",
        [gone](std::optional<long long> eid) -> py::object {
            std::optional<long long> hp;
            {
                corvel::binding::ScopedRelease nogil;
                hp = cm::entity_hp_by_id(eid);
            }
            if (hp == cm::ENTITY_GONE) return gone;
            return hp ? py::object(py::int_(*hp)) : py::object(py::none());
        },
        py::arg("eid"));
    m.def("_target_hp_near", &cm::target_hp_near, py::arg("name"), py::arg("radius") = py::none(), release_gil());
    m.def("_target_still_present", &cm::target_still_present, py::arg("name"), py::arg("radius") = py::none(),
          release_gil());
    py::class_<cm::MemHP>(m, "_MemHP")
        .def(py::init([](const py::object& hp) {
                 return cm::MemHP(py::module_::import("builtins").attr("int")(hp).cast<long long>());
             }),
             py::arg("hp"))
        .def_readonly("_hp", &cm::MemHP::hp)
        .def("group", &cm::MemHP::group, py::arg("n"));

    // Caps and fleeing.
    m.def(
        "fight_cap_verdict",
        [](double elapsed, double since, double cap, double hard) {
            return combat_optional_text(cm::fight_cap_verdict(elapsed, since, cap, hard));
        },
        py::arg("elapsed"), py::arg("since_progress"), py::arg("cap"), py::arg("hard_mult") = 4.0);
    m.def("_flee_thresholds", &cm::flee_thresholds);
    m.def("_hp_reading_safe", [] {
        const cm::HpReading r = cm::hp_reading_safe();
        return py::make_tuple(r.hp, r.age);
    });
    m.def(
        "_emergency_retreat",
        [](py::object clog) {
            cm::CombatLog log;
            if (!clog.is_none()) {
                PyCallback cb{clog};
                log = [cb](std::string_view tag, std::string_view msg, const logger::Speak& sp) {
                    cb(std::string(tag), std::string(msg), sp.speak_text);
                };
            }
            corvel::binding::ScopedRelease nogil;
            cm::emergency_retreat(log);
        },
        py::arg("_clog") = py::none());
    // Tests and the modules above: the HP reading and the retreat tile as a Python callable gives
    // them (None: the fallback again).
    m.def("_set_hp_reading_source", [](py::object fn) {
        if (fn.is_none()) return cm::hp_reading_hook().set({});
        PyCallback cb{fn};
        cm::hp_reading_hook().set([cb] {
            auto [hp, age] = cb.call<std::pair<long long, double>>();
            return cm::HpReading{hp, age};
        });
    }, py::arg("fn"));
    m.def("_set_retreat_tile_source", [](py::object fn) {
        if (fn.is_none()) return cm::retreat_tile_hook().set({});
        PyCallback cb{fn};
        cm::retreat_tile_hook().set([cb](int dist) -> std::optional<TilePos> {
            auto t = cb.call<std::optional<std::pair<int, int>>>(dist);
            if (!t) return std::nullopt;
            return TilePos{t->first, t->second};
        });
    }, py::arg("fn"));

    // Attack skills, the bar, the rotation, the counters.
    m.def("_normalize_skill_key", [](const std::optional<std::string>& v) { return cm::normalize_skill_key(v.value_or("")); },
          py::arg("value"));
    m.def("_split_skill_tab", [](const std::optional<std::string>& k) { return cm::split_skill_tab(k.value_or("")); },
          py::arg("key"));
    m.def("_configured_attack_skills", [] { return combat_rotation_list(cm::configured_attack_skills()); });
    m.def("_remember_attack_skill_tab",
          [](const std::optional<std::string>& t) { return cm::remember_attack_skill_tab(t.value_or("")); }, py::arg("text"));
    m.def("ensure_attack_skill_tab", &cm::ensure_attack_skill_tab, py::arg("tab") = 1, py::kw_only(),
          py::arg("timeout") = 0.8, release_gil());
    m.def("reset_attack_skill_state", &cm::reset_attack_skill_state, release_gil());
    m.def(
        "_next_attack_skill",
        [](const py::iterable& skills, bool fallback) {
            auto rot = combat_rotation_of(skills);
            corvel::binding::ScopedRelease nogil;
            return cm::next_attack_skill(rot, fallback);
        },
        py::arg("skills"), py::arg("filler_fallback") = true);
    m.def("reset_skill_uses", &cm::reset_skill_uses);
    m.def("_note_skill_use", &cm::note_skill_use, py::arg("key"));
    m.def("_note_proc_press", &cm::note_proc_press, py::arg("key"), release_gil());
    m.def("_skill_use_summary", &cm::skill_use_summary);

    // The swing.
    m.def(
        "_ensure_filler_held",
        [](const py::iterable& rot) {
            auto r = combat_rotation_of(rot);
            corvel::binding::ScopedRelease nogil;
            cm::ensure_filler_held(r);
        },
        py::arg("rot"));
    m.def("release_filler", &cm::release_filler, release_gil());
    m.def("_do_attack", &cm::do_attack, py::arg("keys"), release_gil());
    m.def("attack", &cm::attack, py::arg("keys") = py::none(), py::arg("hold_alt") = py::none(), release_gil());

    // Switches and the ignore list.
    m.def("enable_attack", &cm::enable_attack);
    m.def("disable_attack", &cm::disable_attack);
    m.def("set_speed_attack", &cm::set_speed_attack, py::arg("seconds"));
    m.def("set_attack_type", &cm::set_attack_type, py::arg("mode"));
    m.def("enable_melee", &cm::enable_melee);
    m.def("disable_melee", &cm::disable_melee);
    {
        py::options no_signature;
        no_signature.disable_function_signatures();
        m.def("ignore_mob", &combat_ignore_each, "ignore_mob(*names) -> None\n\nNever attack monsters whose name contains one.");
        m.def("set_active_pets", [](const py::args& names) { cm::set_active_pets(combat_texts_of(names)); },
              "set_active_pets(*pet_names) -> None");
    }
    m.def("clear_ignored_mobs", &cm::clear_ignored_mobs);
    m.def("is_ignored", &cm::is_ignored, py::arg("mob_name"));

    // Players.
    m.def("note_entity_names", [](const py::iterable& names) {
        std::vector<std::string> texts;
        for (py::handle n : names)
            if (!n.is_none()) texts.push_back(py::str(n).cast<std::string>());
        cm::note_entity_names(texts);
    }, py::arg("names"));
    m.def("_note_player", [](const std::optional<std::string>& name, const std::string& how) {
        cm::note_player(name.value_or(""), how);
    }, py::arg("name"), py::arg("how"), release_gil());
    m.def("watch_for_players", &cm::watch_for_players, release_gil());
    m.def("is_player_name", [](const std::optional<std::string>& n) { return cm::is_player_name(n.value_or("")); },
          py::arg("name"));
    m.def("reset_player_names", &cm::reset_player_names);

    add_live(m, {
        {"_attack_enabled", &cm::attack_enabled,
         [](py::handle v) { v.cast<bool>() ? cm::enable_attack() : cm::disable_attack(); }},
        {"_speed_attack", &cm::speed_attack, [](py::handle v) { cm::set_speed_attack(v.cast<double>()); }},
        {"_melee_enabled", &cm::melee_enabled},
        {"_attack_type", &cm::attack_type},
        {"_ignored_mobs", [] { return py::set(py::cast(cm::ignored_mobs())); }},
        {"_player_names", [] { return py::set(py::cast(cm::player_names())); }},
        {"_attack_skill_tab", &cm::attack_skill_tab},
        {"_attack_skill_ready",
         [] {
             py::dict d;
             for (const auto& [k, t] : cm::attack_skill_ready()) d[py::str(k)] = script_time(t);
             return d;
         }},
        {"_filler_held", &cm::filler_held},
        {"_grind_eid", &cm::grind_eid},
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
