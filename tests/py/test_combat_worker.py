"""The combat worker against the practice world over loopback TCP: it kills a pack one by one and
books each kill once; a crash of what it runs stops combat with the spoken line until the next arm; a
far corpse does not hold the next fight back; the cleanse records nothing without its key and clears a
debuff with it; the navigate-and-attack loop never swings at another player."""

from __future__ import annotations

import re

import pytest

import corvel
from corvel import actions, config, keyboard, memsafe, navigation, speech
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world import run_control
from practice_world.commands import combat as game_combat
from practice_world.commands import corpses as game_corpses
from practice_world.commands import fights as game_fights
from practice_world.commands import targets as game_targets
from practice_world.world import KIND_NPC, KIND_PLAYER

START = (152, 98)
SETTINGS = ("keys_attack", "attack_swing_sleep", "combat_use_mob_vision", "combat_hp_from_memory",
            "prof_skill_key", "debuff_remove_skill_key", "target_window", "char_name", "combat_fight_timeout")


@pytest.fixture
def arena(game):
    saved = {k: config.get(k, None) for k in SETTINGS}
    for k in SETTINGS:
        config.set(k, "")
    config.set("keys_attack", "h")
    config.set("attack_swing_sleep", "0.02")
    config.set("combat_use_mob_vision", "false")
    actions.enable_attack()
    actions.set_speed_attack(0.0)
    actions.clear_ignored_mobs()
    actions.reset_player_names()
    actions.reset_debuff_state()
    actions.reset_prof_skill_state()
    game.set_player(tile=START)
    try:
        yield game
    finally:
        actions.disable_single_target_attack()
        actions.disable_nav_attack()
        speech._set_query_source(None)
        # No worker of this test may still press keys into the next test's link.
        assert wait_until(lambda: not {"corvel-single-target", "corvel-nav-attack"} & set(corvel._base.thread_names()),
                          10.0), corvel._base.thread_names()
        actions.reset_debuff_state()
        actions.reset_prof_skill_state()
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


class Printed:
    """Console text gathered from capsys as the console's drain thread delivers it."""

    def __init__(self, capsys):
        self.capsys, self.text = capsys, ""

    def wait(self, part: str, timeout: float = 5.0) -> bool:
        return wait_until(lambda: part in self.more(), timeout)

    def more(self) -> str:
        self.text += self.capsys.readouterr().out
        return self.text


def hp_of(w, entity):
    with w.lock:
        e = w.state.entity(entity.id)
        return 0 if e is None else e.hp


def deaths(w):
    with w.lock:
        return list(game_fights.area(w.state).deaths)


def test_the_worker_kills_a_pack_one_by_one_and_books_each_kill_once(arena, capsys):
    printed = Printed(capsys)
    game_fights.configure(arena, bite_hp=20, bite_every=0.1)
    pack = [arena.add_mob("Wolf", tile=(154 + i, 98), hp=1500) for i in range(3)]
    before = actions._last_kill_time
    actions.enable_single_target_attack()
    assert wait_until(lambda: all(hp_of(arena, m) == 0 for m in pack), 30.0), "the pack is dead"
    assert wait_until(lambda: printed.more().count("killed 'Wolf' (") == 3, 5.0)
    assert wait_until(lambda: len(deaths(arena)) == 3, 3.0)
    assert sorted(d[0] for d in deaths(arena)) == sorted(m.id for m in pack)
    assert actions._last_kill_time > before
    with arena.lock:
        assert arena.state.player.hp < arena.state.player.max_hp, "the wolves fought back"
    summaries = [line for line in printed.more().splitlines() if re.search(r"\b(killed|gone|vanished) 'Wolf'", line)]
    assert len(summaries) == 3, summaries
    assert not actions._grind_active


def test_with_mob_vision_an_npc_nearer_than_the_monster_is_passed_over(arena, capsys):
    # The radar on "all" lists the NPC first; vision shows it is no attackable monster. (A town crier
    # carries no service word: a shop's NPC is passed over by its name before vision is asked.)
    printed = Printed(capsys)
    config.set("combat_use_mob_vision", "true")
    navigation.reset_state()
    corvel.gamepos.reset()
    keyboard.keypress("e")                                     # the game says where the character stands
    assert wait_until(lambda: corvel.current_position() == START)
    memsafe.safe_to_read("mobsnap")                            # the map is known and not just entered:
    memsafe._age_map_change(12.0)                              # the snapshot may be read
    npc = arena.add_entity("Town Crier Magnus", kind=KIND_NPC, tile=(153, 98), hp=9000000)
    wolf = arena.add_mob("Wolf", tile=(155, 98), hp=400)
    actions.enable_single_target_attack()
    assert wait_until(lambda: hp_of(arena, wolf) == 0, 20.0), "the wolf was fought, not the NPC"
    assert printed.wait("target 'Town Crier Magnus' is no attackable monster in view \u2014 skipping")
    assert hp_of(arena, npc) == 9000000
    assert wait_until(lambda: "killed 'Wolf' (" in printed.more(), 5.0)


def test_with_mob_vision_a_ranged_character_fights_each_namesake_in_reach_and_none_beyond(arena, capsys):
    # One species spread out: the radar steps through all of them, nearest first, the far ones too, and
    # a guard nearest of all (never attacked) puts those right after it in each cycle. Each fight is on
    # the one the target line names, bound to it, and none on one out of reach, at its edge neither.
    printed = Printed(capsys)
    config.set("combat_use_mob_vision", "true")
    navigation.reset_state()
    corvel.gamepos.reset()
    keyboard.keypress("e")                                     # the game says where the character stands
    assert wait_until(lambda: corvel.current_position() == START)
    memsafe.safe_to_read("mobsnap")
    memsafe._age_map_change(12.0)
    reach = game_combat.attack_range(game_combat.area(arena.state))
    actions.ignore_mob("Guard")
    guard = arena.add_mob("Guard", tile=(START[0] + 1, START[1]), hp=400)
    near = [arena.add_mob("Quarry Mite", tile=(START[0] + dx, START[1]), hp=400) for dx in (3, 8, 15)]
    far = arena.add_mob("Quarry Mite", tile=(START[0] + int(reach) + 15, START[1]), hp=400)
    # 20.4 tiles off: the game calls it "20 Yard", but the reach is 20.0.
    edge = arena.add_mob("Quarry Mite", tile=(START[0] + int(reach), START[1] + 4), hp=400)
    actions.enable_single_target_attack()
    assert wait_until(lambda: all(hp_of(arena, m) == 0 for m in near), 30.0), \
        f"HP left {[hp_of(arena, m) for m in near]}:\n{printed.more()[-2000:]}"
    assert wait_until(lambda: printed.more().count("killed 'Quarry Mite' (") == 3, 5.0), printed.more()[-2000:]
    for m in near:
        assert f"[slot {m.id}]" in printed.more(), f"no fight bound to the mite {m.id}"
    # The radar goes on naming the edge one and the far one (after the guard) once the near ones are
    # dead: a few more lines after the far one's first give the worker its chance to swing at them.
    far_line = f"Quarry Mite;100 Health Percentage;{int(reach) + 15} Yard"

    def lines_after_far():
        with arena.lock:
            spoken = list(game_targets.area(arena.state).spoken)
        return len(spoken) - spoken.index(far_line) - 1 if far_line in spoken else -1

    assert wait_until(lambda: lines_after_far() >= 4, 30.0), printed.more()[-2000:]
    assert hp_of(arena, far) == 400 and hp_of(arena, edge) == 400 and hp_of(arena, guard) == 400
    with arena.lock:
        assert game_combat.area(arena.state).out_of_range == 0, "swings at a monster out of reach"
    assert "can't damage" not in printed.more()


def test_a_crash_stops_combat_with_the_spoken_line_until_the_next_arm(arena, capsys):
    printed = Printed(capsys)
    config.set("combat_hp_from_memory", "false")
    arena.add_mob("Wolf", tile=(154, 98), hp=5000)

    def broken(key, pattern, timeout):
        raise ValueError("the HP reader broke")

    speech._set_query_source(broken)
    actions.enable_single_target_attack()
    assert printed.wait("!! the combat worker DIED on an exception \u2014 combat is OFF until the next arm:")
    assert printed.wait("the HP reader broke")
    assert wait_until(lambda: "Combat crashed. It will re-arm shortly." in run_control.spoken(arena), 5.0)
    assert wait_until(lambda: not actions._single_target_running, 3.0)
    assert not actions.single_target_alive()
    assert not actions._grind_active, "the fight's leaving steps ran before the crash went on"
    speech._set_query_source(None)
    gen = actions._single_target_gen
    actions.enable_single_target_attack()
    assert actions._single_target_gen == gen + 1 and actions.single_target_alive()


def test_a_far_corpse_does_not_hold_the_next_fight_back(arena, capsys):
    printed = Printed(capsys)
    config.set("combat_hp_from_memory", "false")
    config.set("prof_skill_key", "p")
    config.set("combat_fight_timeout", "20")
    game_corpses.configure(arena, key="p")
    navigation.reset_state()
    corvel.gamepos.reset()
    keyboard.keypress("e")                                     # the game says where the character stands
    assert wait_until(lambda: corvel.current_position() == START)
    far = arena.add_mob("Boar", tile=(161, 98), hp=200)        # 9 tiles off: beyond the skill's reach
    actions.note_corpse(161, 98, "Boar")
    actions.enable_single_target_attack()
    assert wait_until(lambda: hp_of(arena, far) == 0, 15.0)
    assert printed.wait("is 9 yards away and the profession skill needs 5 \u2014 stepping in before pressing 'p'")
    near = arena.add_mob("Wolf", tile=(153, 98), hp=200)
    # A corpse walk held back by its own fight would wait out the walker's 180 s.
    assert wait_until(lambda: hp_of(arena, near) == 0, 15.0), "the next monster was fought at once"


def stat_line():
    m = speech.query("r", r"^\d+; \d+.*$", 2.0)
    assert m is not None, "no stat reply"
    return m.group(0)


def test_a_debuff_without_a_cleanse_key_leaves_healing_alone(arena):
    game_fights.configure(arena, debuffs=2)
    line = stat_line()
    assert line.endswith("; Debuff 2")
    assert actions.maybe_remove_debuff(line) is False
    assert actions._debuff_remove_pending is False, "nothing could clear it, so no heal may wait for it"


def test_a_configured_cleanse_clears_the_debuff_and_the_clean_line_confirms_it(arena):
    config.set("debuff_remove_skill_key", "x")
    game_fights.configure(arena, debuffs=1, cleanse_key="x")
    assert actions.maybe_remove_debuff(stat_line()) is True
    assert actions._debuff_remove_pending and actions._debuff_confirm_pending
    assert wait_until(lambda: game_fights.area(arena.state).cleanses == 1, 3.0), "Shift+X held took the debuff"
    line = stat_line()
    assert "Debuff" not in line
    assert actions.maybe_remove_debuff(line) is False
    assert not actions._debuff_remove_pending and not actions._debuff_confirm_pending


def test_the_nav_attack_loop_never_swings_at_another_player(arena):
    player = arena.add_entity("Stormrider", kind=KIND_PLAYER, tile=(153, 98), hp=900)
    game_targets.add_player(arena, player.id, profession="Warrior")
    actions._note_player("Stormrider", "seen before")   # its target line reads as a target all the same
    wolf = arena.add_mob("Wolf", tile=(155, 98), hp=400)
    config.set("target_window", "0.4")
    actions.enable_nav_attack()
    assert wait_until(lambda: hp_of(arena, wolf) == 0, 20.0)
    actions.disable_nav_attack()
    with arena.lock:
        assert game_combat.area(arena.state).player_hits == []
        assert "Warrior;Stormrider;900 HP" in game_targets.area(arena.state).spoken
    assert actions.parse_target_line("Warrior;Stormrider;900 HP").name == "Stormrider"
