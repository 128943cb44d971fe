"""The buff engine and the proc engine against the practice world over loopback TCP: the T reading
of every class, a rage buff that fires once the game shows its rage, a second-bar buff, two critical
hits that make the fight press Pyroblast, and the triggers after a farm script cleared the handlers."""

from __future__ import annotations

import time

import pytest

import corvel
from corvel import actions, buffs, config, procs, speech
from desktop_fixtures import game, wait_until, world  # noqa: F401
from practice_world.commands import class_stats
from practice_world.commands import combat as game_combat
from practice_world.commands import pets

START = (152, 98)
SETTINGS = ("buf_skill_1_key", "buf_skill_1_condition", "buf_skill_1_time_cooldown_seconds",
            "buf_skill_3_key", "buf_skill_3_condition", "buf_skill_3_rage_requirement",
            "pyroblast_key", "suppress_key", "keys_attack", "attack_swing_sleep", "combat_use_mob_vision",
            "character_type", "combat_fight_timeout")


@pytest.fixture
def arena(game):
    saved = {k: config.get(k, None) for k in SETTINGS}
    for k in SETTINGS:
        config.set(k, "")
    actions.enable_attack()
    buffs.reset_state()
    procs.reset()
    game.set_player(tile=START)
    try:
        yield game
    finally:
        actions.disable_single_target_attack()
        assert wait_until(lambda: "corvel-single-target" not in corvel._base.thread_names(), 10.0)
        buffs.reset_state()
        procs.reset()
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


def presses(w, key: str) -> list[float]:
    vk = game_combat.vk_of(key)
    with w.lock:
        return [e.at for e in w.keys if e.vk == vk and e.down and e.taken]


class Printed:
    def __init__(self, capsys):
        self.capsys, self.text = capsys, ""

    def more(self) -> str:
        self.text += self.capsys.readouterr().out
        return self.text


@pytest.mark.parametrize("kind, pet_out, delay, metric", [
    ("rage", True, 0.0, 40),
    ("rage", False, 0.0, 40),           # "40;87.0": no amiability without the pet
    ("combos", False, 0.0, 6),
    ("healer", True, 0.0, None),        # "s12 e34;87.0;97.4": no number
    ("none", False, 0.0, 0),
    ("rage", False, 0.5, 40),           # a slow reply inside the reply wait
    ("rage", False, 1.5, None),         # a reply later than the wait is no reading
])
def test_every_class_line_reads_as_its_metric(arena, kind, pet_out, delay, metric):
    class_stats.configure(arena, kind=kind, metric={"rage": 40, "combos": 6}.get(kind, 0), t_delay=delay)
    pets.configure(arena, out=pet_out)
    try:
        assert buffs.read_t_metric(0.8, force=True) == metric
        assert procs.read_t_metric() == metric, "the proc engine reads through the same cache"
        with arena.lock:
            assert len(class_stats.area(arena.state).t_asked) == 1
    finally:
        pets.configure(arena, out=True)
        time.sleep(delay)               # a late reply of this case must not land in the next one


def test_a_rage_buff_fires_once_the_game_shows_its_rage(arena, capsys):
    printed = Printed(capsys)
    class_stats.configure(arena, kind="rage", metric=30, per_hit=0, costs={"3": 50})
    config.set("buf_skill_3_key", "3")
    config.set("buf_skill_3_condition", "rage")
    config.set("buf_skill_3_rage_requirement", "50")
    assert buffs.maybe_use(False) is False
    assert presses(arena, "3") == []
    class_stats.configure(arena, metric=50)
    assert buffs.maybe_use(False) is False, "the reading of a second ago still stands"
    buffs._last_t_at = 0.0
    assert buffs.maybe_use(False) is True
    assert wait_until(lambda: len(presses(arena, "3")) == 1)
    assert wait_until(lambda: "used buff skill 3 (rage >= 50)" in printed.more())
    with arena.lock:
        assert class_stats.area(arena.state).metric == 0, "the buff spent its rage"
    assert buffs._last_t_at == 0.0
    assert buffs.maybe_use(False) is False, "the family waits two minutes"


def test_a_second_bar_buff_switches_the_bar_before_its_press(arena):
    with arena.lock:
        game_combat.area(arena.state).bar = 1
    actions.reset_attack_skill_state()        # the bar is not known
    config.set("buf_skill_1_key", "tab2:y")
    config.set("buf_skill_1_time_cooldown_seconds", "30")
    assert buffs.maybe_use(False) is True
    assert wait_until(lambda: len(presses(arena, "y")) == 1)
    with arena.lock:
        assert game_combat.area(arena.state).bar == 2
        caps = [e.at for e in arena.keys if e.vk == game_combat.VK_CAPSLOCK and e.down]
    assert caps and caps[-1] < presses(arena, "y")[0]
    assert buffs._ensure_tab_for("y") == "y"
    with arena.lock:
        assert game_combat.area(arena.state).bar == 1, "a first-bar key switches back first"


@pytest.mark.time_scale(1)   # its script paces the hits in real time
def test_two_critical_hits_make_the_fight_press_pyroblast(arena, capsys):
    printed = Printed(capsys)
    config.set("keys_attack", "h")
    config.set("attack_swing_sleep", "0.05")
    config.set("combat_use_mob_vision", "false")
    config.set("pyroblast_key", "3")
    actions.set_speed_attack(0.0)
    arena.add_mob("Ogre", tile=(154, 98), hp=10_000_000)
    actions.enable_single_target_attack()
    assert wait_until(lambda: len(presses(arena, "h")) >= 3, 15.0), "the fight is on"
    assert procs._handlers_armed
    arena.push_speech("Critical hit 120")
    time.sleep(1.0)
    assert presses(arena, "3") == [], "one critical is no chain"
    arena.push_speech("Critical hit 95")
    assert wait_until(lambda: len(presses(arena, "3")) >= 1, 5.0), "the fight pressed Pyroblast"
    text = printed.more()
    assert wait_until(lambda: "used special pyroblast on '3'" in printed.more())
    assert "Pyroblast ready (two criticals inside the window)" in printed.more() or \
        "Pyroblast ready (two criticals inside the window)" in text
    assert not procs._pyroblast_ready


@pytest.fixture
def registry_put_back():
    """The load-time handlers (the position reader's among them) come back for the files after this one."""
    saved = speech._snapshot_handlers()
    yield
    speech._restore_handlers(saved)


def test_the_triggers_work_again_after_the_handlers_were_cleared(arena, registry_put_back):
    config.set("suppress_key", "q")
    procs.arm()
    assert procs._handlers_armed
    speech.clear_handlers()
    arena.push_speech("Dodge")
    time.sleep(0.3)
    assert not procs._suppress_pending, "nothing listens any more"
    procs.arm()
    arena.push_speech("Dodge")
    assert wait_until(lambda: procs._suppress_pending, 3.0)
