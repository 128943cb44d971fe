// corvel.actions, the chat and team side: the auto-reply, the broadcaster, the pop-up closer, the team
// add and its start-up check; and the package's team invitation and creation.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "actions/menu_flags.h"
#include "chat/broadcast.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "chat/team.h"
#include "package/teams.h"

namespace py = pybind11;
namespace ch = corvel::chat;

namespace corvel::binding {

void bind_chat(py::module_& pkg) {
    auto m = submodule(pkg, "actions");

    m.attr("_DEFAULT_REPLY") = ch::DEFAULT_REPLY;
    m.attr("_AUTO_REPLY_COOLDOWN") = ch::AUTO_REPLY_COOLDOWN;
    m.def("enable_auto_reply", &ch::enable_auto_reply, py::arg("reply_text") = py::none(),
          py::arg("own_name") = py::none(), release_gil());
    m.def("disable_auto_reply", &ch::disable_auto_reply, release_gil());
    m.def("enable_gang_recruit", &ch::enable_gang_recruit, py::arg("interval_min") = py::none(), release_gil());
    m.def("disable_gang_recruit", &ch::disable_gang_recruit, release_gil());
    m.def("enable_auto_close_menus", &ch::enable_auto_close_menus, release_gil());
    m.def("disable_auto_close_menus", &ch::disable_auto_close_menus, release_gil());
    m.def("enable_team_add", &ch::enable_team_add, release_gil());
    m.def("disable_team_add", &ch::disable_team_add, release_gil());
    m.def("team_startup_check", &ch::team_startup_check, release_gil());

    m.def("_select_chat_channel", &ch::select_chat_channel, py::arg("channel_name"),
          py::arg("max_presses") = ch::CHANNEL_PRESSES, release_gil());
    m.def("_select_private_chat_channel", &ch::select_private_chat_channel,
          py::arg("max_presses") = ch::CHANNEL_PRESSES, release_gil());
    m.def("_send_broadcast", &ch::send_broadcast, py::arg("text"), release_gil());
    m.def("is_team_line", [](const std::string& line) { return ch::is_team_line(line); }, py::arg("line"));

    add_live(m, {
        {"_auto_reply_text", &ch::auto_reply_text},
        {"_auto_reply_own_name", &ch::auto_reply_own_name},
        {"_auto_reply_suppress_until", [] { return script_time(ch::auto_reply_suppress_until()); },
         [](py::handle v) { ch::set_auto_reply_suppress_until(internal_time(v.cast<double>())); }},
        {"_auto_reply_armed", &ch::auto_reply_armed},
        {"_gang_recruit_running", &ch::gang_recruit_running},
        {"_broadcast_list", &ch::broadcast_list},
        {"_broadcast_interval", &ch::broadcast_interval},
        {"_auto_close_armed", &ch::auto_close_menus_armed},
        {"_last_auto_menu_esc", [] { return script_time(ch::last_auto_menu_esc()); },
         [](py::handle v) { ch::set_last_auto_menu_esc(internal_time(v.cast<double>())); }},
        {"_suppress_auto_menu_close", &actions::suppress_auto_menu_close,
         [](py::handle v) { actions::set_suppress_auto_menu_close(PyObject_IsTrue(v.ptr()) == 1); }},
        {"_team_menu_key", &ch::team_menu_key, [](py::handle v) { ch::set_team_menu_key(v.cast<std::string>()); }},
        {"_team_add_armed", &ch::team_add_armed},
    });

    pkg.def("auto_accept_team", &package::auto_accept_team, py::arg("timeout") = package::TEAM_INVITE_WAIT,
            release_gil(), "Wait for a team invitation and accept it; True when one came in time.");
    pkg.def("create_team", &package::create_team, py::arg("team_name") = "", release_gil(),
            "Create a team of your own through the Action menu; True once the game announced it.");

    // The script API's names are these very objects.
    for (const char* name : {"enable_auto_close_menus", "disable_auto_close_menus", "enable_auto_reply",
                             "disable_auto_reply", "enable_gang_recruit", "disable_gang_recruit", "enable_team_add",
                             "disable_team_add", "team_startup_check"})
        pkg.attr(name) = m.attr(name);
}

}  // namespace corvel::binding
