// corvel.actions, the session side: auto-resurrect and its death state, the respawn confirmation,
// the login walk, who is logged in, the world-live guard and the mount state. The death recovery
// runs the user's respawn script through the script host installed here.
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "actions/coordination.h"
#include "actions/menu_pause_ops.h"
#include "actions/session_identity.h"
#include "actions/session_state.h"
#include "session/death.h"
#include "session/hearthstone.h"
#include "session/login_walk.h"
#include "session/quit.h"
#include "session/respawn_dialog.h"
#include "session/session.h"
#include "shared_state/errands.h"

namespace py = pybind11;
namespace ac = corvel::actions;
namespace se = corvel::session;

namespace corvel::binding {

namespace {

// The walk's "nothing was needed" answer: one object, so callers can compare by identity.
const py::object& no_login_needed() {
    static const py::object& o = *new py::object(py::str(se::NO_LOGIN_NEEDED));
    return o;
}

py::object login_result(ac::LoginResult r) {
    switch (r) {
    case ac::LoginResult::logged_in: return py::bool_(true);
    case ac::LoginResult::no_login_needed: return no_login_needed();
    case ac::LoginResult::failed: break;
    }
    return py::bool_(false);
}

// What a script hands over as the resume routine: kept as given (read back as `_on_resume`), called
// with the interpreter lock when it is callable.
ac::ResumeRoutine resume_routine(const py::object& fn) {
    if (fn.is_none()) return {};
    auto held = std::make_shared<PyCallback>(fn);
    ac::ResumeRoutine r;
    r.origin = held;
    if (PyCallable_Check(fn.ptr())) r.call = [held] { (*held)(); };
    return r;
}

py::object resume_origin(const ac::ResurrectEvent& evt) {
    const ac::ResumeRoutine r = evt.on_resume();
    if (!r.origin) return py::none();
    // Only resume_routine above stores an origin, and it always stores a PyCallback.
    return std::static_pointer_cast<const PyCallback>(r.origin)->object();
}

double event_wait_time(const py::object& timeout) {
    if (timeout.is_none()) return -1;
    const double t = timeout.cast<double>();
    return t > 0 ? t : 0;
}

py::object identity(const ac::CharNameId& who) { return py::make_tuple(who.name, who.id); }

}  // namespace

void bind_session(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    py::class_<ac::ResurrectEvent, std::shared_ptr<ac::ResurrectEvent>>(
        m, "_ResurrectEvent", "Set while no death recovery runs (threading.Event semantics).")
        .def("is_set", [](const ac::ResurrectEvent& e) { return e.event.is_set(); })
        .def("set", [](ac::ResurrectEvent& e) { e.event.set(); })
        .def("clear", [](ac::ResurrectEvent& e) { e.event.clear(); })
        .def(
            "wait",
            [](const ac::ResurrectEvent& e, const py::object& timeout) {
                const double t = event_wait_time(timeout);
                ScopedRelease nogil;
                return e.event.wait(t);
            },
            py::arg("timeout") = py::none())
        .def_property(
            "_on_resume", [](const ac::ResurrectEvent& e) { return resume_origin(e); },
            [](ac::ResurrectEvent& e, const py::object& fn) { e.set_on_resume(resume_routine(fn)); });

    m.def(
        "enable_auto_resurrect",
        [](const py::object& on_resume) {
            ac::ResumeRoutine routine = resume_routine(on_resume);
            ScopedRelease nogil;
            return se::enable_auto_resurrect(std::move(routine));
        },
        py::arg("on_resume") = py::none());
    m.def("disable_auto_resurrect", &se::disable_auto_resurrect, release_gil());
    m.attr("_death_recovering") = py::cast(&shared_state::death_recovering(), py::return_value_policy::reference);
    m.attr("_death_again") = py::cast(&se::death_again(), py::return_value_policy::reference);
    m.attr("_respawn_done") = py::cast(&se::respawn_done(), py::return_value_policy::reference);
    m.attr("_auto_reply_lock") = py::cast(&ac::auto_reply_lock(), py::return_value_policy::reference);

    // A flow's seam: `fn` runs on the recovery thread right after the first respawn (None: nothing).
    m.def("_set_after_first_respawn", [](const py::object& fn) {
        if (fn.is_none()) {
            se::after_first_respawn_hook().set(nullptr);
            return;
        }
        auto held = std::make_shared<PyCallback>(fn);
        se::after_first_respawn_hook().set([held] { (*held)(); });
    }, py::arg("fn"));
    m.def("_confirm_respawn_dialog", &se::confirm_respawn_dialog, py::arg("tries") = se::RESPAWN_CONFIRM_TRIES,
          release_gil());
    m.attr("NO_LOGIN_NEEDED") = no_login_needed();
    m.def(
        "login_to_game",
        [](double timeout) {
            ac::LoginResult r;
            {
                ScopedRelease nogil;
                r = ac::login_to_game(timeout);
            }
            return login_result(r);
        },
        py::arg("timeout") = se::LOGIN_TIMEOUT);

    m.def(
        "_read_char_id_via_injector",
        [] {
            ac::CharNameId who;
            {
                ScopedRelease nogil;
                who = ac::read_char_id_via_injector();
            }
            return identity(who);
        });
    m.def("_read_char_identity", [] {
        ac::CharNameId who;
        {
            ScopedRelease nogil;
            who = ac::read_char_identity();
        }
        return identity(who);
    });

    m.def("quit_game", &se::quit_game, py::arg("timeout") = 60.0, release_gil());
    m.def("use_hearthstone", &se::use_hearthstone, py::arg("wait_map_change") = 32.0, release_gil());

    m.def("world_is_live", &se::world_is_live, py::arg("max_age") = py::none());
    m.def("_refuse_if_no_world", &se::refuse_if_no_world, py::arg("what"));
    m.def("reset_fusion_state", &se::reset_fusion_state);

    add_live(m, {
        {"_fb_mounted", [] { return ac::fb_mounted(); }, [](py::handle v) { ac::set_fb_mounted(v.cast<bool>()); }},
        {"_fb_verified", &ac::fb_verified, [](py::handle v) { ac::set_fb_verified(v.cast<bool>()); }},
        {"_fb_fail_state", &ac::fb_fail_state,
         [](py::handle v) { ac::set_fb_fail_state(v.is_none() ? std::nullopt : std::optional<bool>(v.cast<bool>())); }},
        {"_fb_fail_until", [] { return script_time(ac::fb_fail_until()); },
         [](py::handle v) { ac::set_fb_fail_until(internal_time(v.cast<double>())); }},
        {"_zero_damage_streak", &se::zero_damage_streak,
         [](py::handle v) { se::set_zero_damage_streak(v.cast<long long>()); }},
        {"_death_generation", &shared_state::death_generation},
        {"_death_started_at", [] { return script_time(se::death_started_at()); }},
        {"_auto_resurrect_event", [] { return ac::auto_resurrect_event(); }},
        {"_auto_resurrect_armed", &se::auto_resurrect_armed},
    });

    // The script API's names are these very objects.
    for (const char* name : {"enable_auto_resurrect", "disable_auto_resurrect", "quit_game"}) pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
