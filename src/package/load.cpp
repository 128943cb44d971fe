#include "package/load.h"

#include "config/unparsable.h"
#include "speak/speak.h"
#include "shared_state/abort_pump.h"

#include "actions/actions.h"
#include "actions/fusion.h"
#include "purse/purse.h"
#include "combat/combat.h"
#include "combat/hooks.h"
#include "agentlink/agentlink.h"
#include "health/health.h"
#include "health/hooks.h"
#include "items/items.h"
#include "keyboard/keyboard.h"
#include "navigation/hooks.h"
#include "navigation/navigation.h"
#include "patrol/neighbours.h"
#include "patrol/patrol.h"
#include "speech/speech.h"
#include "wall_recorder/wall_recorder.h"
#include "logger/logger.h"
#include "package/bag_summons.h"
#include "package/focus_watch.h"
#include "package/xp_card.h"
#include "package/run_control.h"
#include "package/run_keys.h"
#include "process/process.h"
#include "repair/repair.h"
#include "restock/restock.h"
#include "session/death.h"
#include "session/ride_home.h"
#include "session/session.h"
#include "shops/shops.h"
#include "respawn/respawn.h"
#include "buffs/buffs.h"
#include "procs/procs.h"
#include "boss_tracker/boss_tracker.h"
#include "npc_atlas/npc_atlas.h"
#include "stats/stats.h"
#include "chain/farmer.h"
#include "earcons/earcons.h"
#include "package/obstacles.h"

namespace corvel::package {

void install_hooks() {
    install_pump();
    // A setting the engine cannot use: logged and spoken once, naming what is used instead (spoken
    // already where the settings check's summary said it before the start).
    config::unparsable_hook().set([](const config::Unparsable& u) {
        const std::string line = config::unparsable_line(u);
        logger::log("config", line, {.also_speak = !config::told_by_check(line)});
    });
    keyboard::run_keys_hook().set([] { return configured_run_keys(); });
    agentlink::connected_hook().set([] {
        on_agent_connected();
        process::wake_watcher();  // an agent the run stood down for answers again: stand up at once
    });
    shared_state::stop_run_hook().set([] {
        note_bot_stop(speak::last_spoken_on_this_thread());
        stop();
    });
    earcons::alarm_beep_hook().set([] { alarm_beep(); });
    process::run_aborted_hook().set([] { return abort_flag(); });
    // The experience card: resumed on patrol turns, paused before interludes.
    patrol::neighbours::xp_card_auto_resume_hook().set([] { xp_card_auto_resume(); });
    actions::xp_card_auto_pause_hook().set([] { xp_card_auto_pause(); });
    session::stand_down_hook().set([] { stand_down(); });
    // The health thread's re-summon: its caller holds the menu pause.
    health::activate_pet_hook().set([](const std::string& name) {
        const PetOutcome p = activate_pet(name);
        health::PetActivation a;
        a.kind = p.kind == PetOutcome::activated ? health::PetActivation::activated
                 : p.kind == PetOutcome::active  ? health::PetActivation::active
                 : p.kind == PetOutcome::cooldown ? health::PetActivation::cooldown
                                                  : health::PetActivation::failed;
        a.cooldown_left = p.kind == PetOutcome::cooldown ? p.seconds() : 0.0;
        a.hp = p.hp;
        return a;
    });
    // The chain run's shutdown forgets the obstacle words.
    chain::clear_obstacles_hook().set([] { clear_obstacles(); });
    navigation::take_obstacle_word_hook().set([] {
        if (!obstacle_detected()) return false;
        set_obstacle_detected(false);
        return true;
    });
}

void load() {
    // In the order of the layer table.
    logger::install_hooks();
    agentlink::install_hooks();
    speech::install_hooks();
    keyboard::install_hooks();
    navigation::install_hooks();
    wall_recorder::install_hooks();
    purse::install_hooks();
    actions::install_hooks();
    combat::install_hooks();
    health::install_hooks();
    patrol::install_hooks();
    buffs::install_hooks();
    procs::install_hooks();
    respawn::install_hooks();
    boss_tracker::install_hooks();
    npc_atlas::install_hooks();
    items::install_hooks();
    shops::install_hooks();
    restock::install_hooks();
    repair::install_hooks();
    session::install_hooks();
    process::install_hooks();
    stats::install_hooks();
    install_hooks();
}

}  // namespace corvel::package
