"""Combat keys against the practice world over loopback TCP: a target taken by a target key is fought
with the configured rotation until it dies (the test drives the swings and the F-key HP polls, as the
combat worker will); another player and a player's pet are never attacked; the skill bar is switched
by CapsLock once however many threads ask; under the flee floor the character walks away."""

from __future__ import annotations

import threading

import pytest

import corvel
from corvel import actions, config, keyboard, navigation, speech
from desktop_fixtures import game, heard, now, wait_until, world  # noqa: F401
from practice_world.commands import combat as game_combat
from practice_world.commands import keys as game_keys
from practice_world.commands import targets as game_targets
from practice_world.world import KIND_NPC, KIND_PLAYER

START = (152, 98)
NAV_KEYS = ["k", "o", ";", "l"]
SETTINGS = ("attack_skill_1_key", "attack_skill_2_key", "attack_skill_2_cd", "attack_skill_3_key",
            "attack_skill_3_cd", "attack_hold_filler", "keys_attack", "combat_flee_enabled", "combat_flee_hp",
            "combat_flee_mode", "combat_flee_tiles", "char_name", "target_window")


@pytest.fixture
def arena(game):
    saved = {k: config.get(k, None) for k in SETTINGS}
    for k in SETTINGS:
        config.set(k, "")
    actions.enable_attack()
    actions.set_speed_attack(0.0)
    actions.clear_ignored_mobs()
    actions.reset_player_names()
    actions.reset_attack_skill_state()
    actions.reset_skill_uses()
    game.set_player(tile=START)
    try:
        yield game
    finally:
        actions.release_filler()
        actions._set_hp_reading_source(None)
        actions._set_retreat_tile_source(None)
        actions.clear_ignored_mobs()
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


def hp_of(w, entity):
    with w.lock:
        return w.state.entity(entity.id).hp


def hits(w):
    with w.lock:
        return list(game_combat.area(w.state).hits)


def polled_hp():
    """The F-key reply of the selected target, "<hp>; 0", as the worker polls it."""
    m = speech.query("f", r"^(\d+); (\d+)$", 2.0)
    assert m is not None, "no HP reply"
    return int(m.group(1))


def acquire_attackable():
    """The worker's acquisition: cycle the target keys until a line names a monster that is no player
    and not ignored."""
    for _ in range(3):
        for key in NAV_KEYS:
            t = actions._acquire_target(key, 1.0)
            if t and not actions.is_player_name(t.name) and not any(
                    frag in t.name.lower() for frag in actions._ignored_mobs):
                return t
    return None


def fight(max_swings=60):
    """Swings until the F key says the target is dead; the number of swings."""
    for n in range(1, max_swings + 1):
        actions._do_attack(["h"])
        if polled_hp() == 0:
            return n
    raise AssertionError("the target did not die")


def test_a_bound_target_is_fought_with_the_rotation_until_it_dies(arena):
    config.set("attack_skill_1_key", "j")
    config.set("attack_skill_2_key", "y")
    config.set("attack_skill_2_cd", "60")
    config.set("attack_skill_3_key", "u second tab")
    config.set("attack_skill_3_cd", "45")
    game_combat.configure(arena, skills={"j": game_combat.Skill(40), "y": game_combat.Skill(200, cooldown=60),
                                         "u": game_combat.Skill(150, cooldown=45, bar=2)})
    wolf = arena.add_mob("Wolf", tile=(156, 98), hp=600)
    t = acquire_attackable()
    assert (t.name, t.hp, t.yards) == ("Wolf", 100, 4)
    swings = fight()
    assert hp_of(arena, wolf) == 0
    done = hits(arena)
    # The 60 s skill first, the 45 s one on the second bar next, then the primary on the first bar.
    assert [k for k, _, _ in done[:3]] == ["y", "u", "j"]
    assert {k for k, _, _ in done[3:]} == {"j"}
    assert sum(d for _, _, d in done) == 600 and len(done) == swings
    with arena.lock:
        assert game_combat.area(arena.state).toggles == 2     # to bar 2 for "u", back for "j"
    assert actions._skill_use_summary() == f" [j x{swings - 2}, y x1, u x1]"
    assert actions._attack_skill_tab == 1


def test_the_hold_model_keeps_the_primary_down_and_taps_only_cooldown_skills(arena):
    config.set("attack_skill_1_key", "j")
    config.set("attack_skill_2_key", "y")
    config.set("attack_skill_2_cd", "60")
    config.set("attack_hold_filler", "true")
    game_combat.configure(arena, skills={"j": game_combat.Skill(50), "y": game_combat.Skill(100, cooldown=60)},
                          auto_every=0.3)
    wolf = arena.add_mob("Wolf", tile=(154, 98), hp=400)
    assert acquire_attackable().name == "Wolf"
    actions._do_attack(["h"])
    assert actions._filler_held == "j" and "j" in keyboard.held_keys()
    assert wait_until(lambda: hp_of(arena, wolf) == 0, 10.0), "the held key auto-attacks"
    actions._do_attack(["h"])                      # y on cooldown, j already down: nothing new
    done = [k for k, _, _ in hits(arena)]
    assert done[:2] == ["j", "y"] and done.count("y") == 1, "j went down first, y tapped on top of it"
    assert actions._skill_use_summary() == " [y x1]", "the held key is no tap"
    keyboard.release_all()
    actions._do_attack(["h"])
    assert "j" in keyboard.held_keys(), "a filler some other flow released goes down again"
    actions.release_filler()
    assert actions._filler_held == "" and "j" not in keyboard.held_keys()


class Printed:
    """Console text gathered from capsys as the console's drain thread delivers it."""

    def __init__(self, capsys):
        self.capsys, self.text = capsys, ""

    def wait(self, part: str) -> bool:
        return wait_until(lambda: part in self._more(), 3.0)

    def _more(self) -> str:
        self.text += self.capsys.readouterr().out
        return self.text


def test_another_player_and_a_pet_are_never_attacked(arena, capsys):
    printed = Printed(capsys)
    actions.watch_for_players()
    actions.ignore_mob("belongs to", "Guard")
    player = arena.add_entity("Stormrider", kind=KIND_PLAYER, tile=(153, 98), hp=12345)
    game_targets.add_player(arena, player.id, profession="Warrior")
    pet = arena.add_mob("Wolf belongs to Stormrider", tile=(154, 98), hp=900)
    arena.add_entity("Town Guard", kind=KIND_NPC, tile=(155, 98), hp=31420)
    wolf = arena.add_mob("Wolf", tile=(157, 98), hp=200)
    t = acquire_attackable()
    assert t.name == "Wolf"
    fight()
    assert "stormrider" in actions._player_names
    with arena.lock:
        assert game_combat.area(arena.state).player_hits == []
        assert "Warrior;Stormrider;12,345 HP" in game_targets.area(arena.state).spoken
    assert hp_of(arena, pet) == 900 and hp_of(arena, wolf) == 0
    assert printed.wait("'Stormrider' is another PLAYER (profession-prefixed target line) "
                        "\u2014 it will never be attacked")


def test_a_players_info_line_marks_it_once(arena, capsys):
    printed = Printed(capsys)
    actions.watch_for_players()
    actions.watch_for_players()
    p = arena.add_entity("Nyx", kind=KIND_PLAYER, tile=(153, 98), hp=800)
    game_targets.add_player(arena, p.id, cls="Priest", gender="Female", level=70)
    line = f"Nyx,{p.id};Priest;Female; level 70"
    speech.inject(line)                       # handlers run on this thread, in order
    speech.inject(line)
    actions._note_player("Zz Marker", "marker")
    assert printed.wait("'Zz Marker' is another PLAYER (marker)")
    assert printed.text.count("'Nyx' is another PLAYER (character info line)") == 1
    assert actions.is_player_name("NYX")
    t0 = now()
    game_targets.say_player_info(arena, p.id)
    assert heard(line, t0), "the practice world speaks the same info line"


def test_a_no_damage_fight_never_lowers_the_hp(arena):
    game_combat.configure(arena, no_damage=True)
    wolf = arena.add_mob("Wolf", tile=(154, 98), hp=300)
    assert acquire_attackable().name == "Wolf"
    for _ in range(3):
        actions._do_attack(["h", "j"])
        assert polled_hp() == 300
    assert hp_of(arena, wolf) == 300 and actions._skill_use_summary() == " [h x3, j x3]"


def test_threads_switching_the_bar_at_once_press_capslock_once(arena):
    results = []
    askers = [threading.Thread(target=lambda: results.append(actions.ensure_attack_skill_tab(2)))
              for _ in range(4)]
    for a in askers:
        a.start()
    for a in askers:
        a.join(10)
    assert results == [True] * 4
    with arena.lock:
        c = game_combat.area(arena.state)
        assert (c.toggles, c.bar) == (1, 2)


def test_the_radar_mode_decides_what_the_target_keys_list(arena):
    arena.add_entity("Potion Merchant Magnus", kind=KIND_NPC, tile=(153, 98), hp=31420)
    arena.add_mob("Wolf", tile=(158, 98), hp=300)
    assert actions._acquire_target("k", 1.0) == actions.TargetLine("Potion Merchant Magnus", 31420, 1)
    for _ in range(2):                      # all -> own side -> enemies
        keyboard.keypress("v")
    assert wait_until(lambda: game_targets.radar_mode(arena.state) == "enemies")
    assert actions._acquire_target("o", 1.0) == actions.TargetLine("Wolf", 100, 6)


@pytest.fixture
def standing(arena):
    navigation.reset_state()
    corvel.gamepos.reset()
    actions._nav_paused = False
    actions._movement_stopped = False
    keyboard.keypress("e")
    assert wait_until(lambda: corvel.current_position() == START)
    yield arena
    actions._nav_paused = False


def test_under_the_flee_floor_the_character_walks_away(standing, capsys):
    config.set("combat_flee_enabled", "true")
    config.set("combat_flee_hp", "3000")
    config.set("combat_flee_mode", " Run ")
    config.set("combat_flee_tiles", "6")
    actions._set_hp_reading_source(lambda: (2100, 0.5))
    asked = []
    actions._set_retreat_tile_source(lambda d: asked.append(d) or (START[0] - d, START[1]))
    flee, resume = actions._flee_thresholds()
    hp, age = actions._hp_reading_safe()
    assert (flee, resume) == (3000, 4500)
    assert 0 < hp < flee and age < 6.0, "the worker's flee rule holds"
    actions._emergency_retreat()
    assert asked == [6]
    with standing.lock:
        x, y = standing.state.player.tile
    assert x <= START[0] - 4 and y == START[1], "walked away toward the retreat tile"
    assert "EMERGENCY FLEE: retreating to 146,98 (6 tiles) while potions catch up" in capsys.readouterr().out


def test_above_the_floor_or_with_fleeing_off_nobody_flees(arena):
    actions._set_hp_reading_source(lambda: (2100, 0.5))
    assert actions._flee_thresholds() == (0, 0)
    config.set("combat_flee_enabled", "true")
    assert actions._flee_thresholds() == (12500, 18750)
    actions._set_hp_reading_source(None)
    assert actions._hp_reading_safe() == (0, 1000000000.0)
