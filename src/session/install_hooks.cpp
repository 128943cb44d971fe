#include "actions/fusion.h"
#include "actions/menu_pause_ops.h"
#include "combat/hooks.h"
#include "health/hooks.h"
#include "items/items.h"
#include "patrol/neighbours.h"
#include "session/budgets.h"
#include "session/login_walk.h"
#include "session/quit.h"
#include "session/session.h"

namespace corvel::session {

void install_hooks() {
    combat::note_kill_landed_hook().set([] { note_kill_landed(); });
    combat::note_zero_damage_hook().set([](const std::string& name, long long hp) { note_zero_damage(name, hp); });
    actions::refuse_if_no_world_hook().set([](std::string_view what) { return refuse_if_no_world(what); });
    actions::unpaused::login_to_game_hook().set([](double timeout) { return login_to_game_unpaused(timeout); });
    patrol::neighbours::maybe_finish_public_farm_hook().set([] { maybe_finish_public_farm(); });
    items::quit_game_hook().set([](double timeout) { return quit_game(timeout); });
}

}  // namespace corvel::session
