"""The practice world gives a key to the panel in front and to the hooks that watch every key or take
that key, and passes a tick by the hooks with nothing to do: no key reaches a panel behind the front
one or misses the panel an earlier hook opened, and no tick skips a hook that had work."""

from __future__ import annotations

import dataclasses
import random

import pytest

from practice_fixtures import _ROOT  # noqa: F401  (puts the practice world on the path)
from practice_world import World
from practice_world.areas import Context, route
from practice_world.commands import (char_panel, chests, class_stats, combat, counters, fights, game_menu, keys,
                                     options_menu, shops, spawns, storehouse, targets)
from practice_world.world import Request

VK_S, VK_ENTER, VK_ESC, VK_F1, VK_BACKTICK = 83, 13, 27, 112, 192


def key(w: World, vk: int, down: bool = True) -> list[str]:
    """One key through the client's own handler; the lines the game said in answer."""
    status, _payload, pushes = w._execute(Request(0, 1, "1", "key", [str(vk), "1" if down else "0", "0", "0"]))
    assert status == "OK"
    return [text for kind, text in pushes if kind == "speech"]


def press(w: World, vk: int) -> list[str]:
    return key(w, vk, True) + key(w, vk, False)


def open_panels(w: World, *names: str) -> None:
    with w.lock:
        keys.area(w.state).panels[:] = list(names)


# --- keys ------------------------------------------------------------------------------------

@pytest.mark.parametrize("in_world, panels, vk, down, reached", [
    # (in the world, the panel stack bottom first, key, down, the hooks the key reaches)
    (True, [], VK_S, True, {"every key"}),
    (True, [], VK_ENTER, True, {"every key", "alpha", "opener"}),
    (True, ["alpha: 1"], VK_S, True, {"every key", "alpha"}),
    (True, ["alpha: 1"], VK_S, False, {"every key", "alpha"}),
    (True, ["alpha: 1", "beta: 2"], VK_S, True, {"every key", "beta"}),       # alpha is behind
    (True, ["beta: 2", "alpha: 1"], VK_S, True, {"every key", "alpha"}),      # beta is behind
    (True, ["beta: 2"], VK_ENTER, True, {"every key", "alpha", "beta", "opener"}),
    (True, ["game menu"], VK_S, True, {"every key"}),
    (False, [], VK_S, True, {"every key", "alpha", "beta", "opener"}),        # the login screens
], ids=["nothing in front", "a key taken with nothing in front", "its panel in front", "a key-up",
        "the panel behind the front one", "the other way round", "a key taken behind another panel",
        "another area's panel", "the login screens"])
def test_a_key_reaches_the_panel_in_front_and_the_hooks_that_take_it(in_world, panels, vk, down, reached):
    w = World()
    seen: set[str] = set()

    def saw(name):
        return lambda ctx, ev: seen.add(name)
    w.on("key", saw("every key"))
    w.on("key", route(saw("alpha"), panels=("alpha: ",), keys={VK_ENTER}))
    w.on("key", route(saw("beta"), panels=("beta: ",)))
    w.on("key", route(saw("opener"), keys={VK_ENTER}))
    w.set_state(in_world=in_world)
    open_panels(w, *panels)
    key(w, vk, down)
    assert seen == reached


def test_a_panel_an_earlier_hook_opened_takes_the_same_key():
    """An Enter with nothing in front: the first hook opens a panel, and the panel's own hook, later in
    the order, answers the same Enter as the game does."""
    w = World()
    seen = []

    def opener(ctx, ev):
        if ev.down:
            keys.area(ctx.state).panels.append("gamma: 1")
    w.on("key", route(opener, keys={VK_ENTER}))
    w.on("key", route(lambda ctx, ev: seen.append(ev.down), panels=("gamma: ",)))
    press(w, VK_ENTER)
    assert seen == [True, False]


def test_the_game_menu_opened_by_escape_starts_on_its_first_row():
    """Escape with nothing in front opens the game menu in the bindings' hook; the menu's own hook
    comes later in the same key and puts its cursor on the first row, so the next S says the second."""
    w = World()
    rows = game_menu.DEFAULT_ROWS
    with w.lock:
        game_menu.area(w.state).cursor = 3      # where an earlier visit left it
    assert press(w, VK_ESC) == [rows[0]]
    assert press(w, VK_S) == [rows[1]]


def test_a_list_step_moves_only_the_panel_in_front():
    """The options menu opened over the character panel: S moves the options menu's cursor and says
    its row; the character panel behind it keeps its row, and takes S again once it is in front."""
    w = World()
    assert press(w, VK_BACKTICK) == [char_panel.panel_line()]
    assert press(w, VK_F1)                      # the options menu on top, its first row said
    with w.lock:
        options = [label for label, _ in options_menu.area(w.state).options]
        char_rows = char_panel.area(w.state).rows
    said = press(w, VK_S)
    assert len(said) == 1 and said[0].startswith(options[1])
    with w.lock:
        assert char_panel.area(w.state).row == -1
    assert press(w, VK_ESC) == []              # the options menu closes silently
    assert press(w, VK_S) == [char_rows[0]]


# --- ticks -----------------------------------------------------------------------------------

def _plain(value, seen=None):
    """A copy of the game's state in plain values, to compare before and after a hook (an object met
    again, as an area's handle back to the state, stands as a mark)."""
    seen = set() if seen is None else seen
    if isinstance(value, (str, int, float, bool, type(None))):
        return value
    if id(value) in seen:
        return "<met before>"
    seen.add(id(value))
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        return {f.name: _plain(getattr(value, f.name), seen) for f in dataclasses.fields(value)}
    if isinstance(value, dict):
        return {k: _plain(v, seen) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v, seen) for v in value]
    if isinstance(value, (set, frozenset)):
        return {"set": sorted(map(repr, value))}
    if isinstance(value, random.Random):
        return value.getstate()
    return value


def _primed() -> World:
    """A world whose areas have all been made (by every tick hook, on a tick that took no time), so
    that only what a hook does shows as a change."""
    w = World()
    with w.lock:
        for fn in w.hooks["tick"]:
            fn(Context(w, w.state), 0.0)
    return w


def _idle_world():
    return _primed()


def _late_lines():
    w = _primed()
    for area in (shops.area, counters.area, storehouse.area):
        area(w.state)._late.append((0.0, "overweight"))
    return w


def _a_hit_monster_lying_dead():
    w = _primed()
    mob = w.add_mob("Wolf", tile=(150, 97))
    with w.lock:
        combat.area(w.state).hits.append(("slash", mob.id, 100))
        fights.monsters_fight_back(Context(w, w.state), 0.0)     # the hit counted while it stood
        mob.hp = 0
    return w


def _a_target_that_bites():
    w = _primed()
    mob = w.add_mob("Wolf", tile=(150, 97))
    with w.lock:
        fights.area(w.state).bite_hp = 50
        targets.area(w.state).selected = mob.id
        combat.area(w.state).hits.append(("slash", mob.id, 10))
    return w


def _a_line_and_a_hit_to_count():
    w = _primed()
    with w.lock:
        class_stats.area(w.state)._pending.append((0.0, "Rage 40"))
        combat.area(w.state).hits.append(("slash", -1, 10))
        class_stats.area(w.state)._last_hp = w.state.player.hp + 100
    return w


def _a_chest_in_range():
    w = _primed()
    w.add_chest("Iron Chest", tile=w.state.player.tile)
    return w


def _a_chest_gone_after_it_was_named():
    w = _primed()
    with w.lock:
        chests.area(w.state).announced.add(99)
    return w


def _a_spawn_point():
    w = _primed()
    spawns.add_spawn_point(w, -500, "Wolf", (150, 97))
    return w


def _a_skill_held():
    w = _primed()
    with w.lock:
        combat.area(w.state).down.add(49)
        combat.area(w.state)._auto_due = 0.3
    return w


@pytest.mark.parametrize("make, has_work", [
    (_idle_world, set()),
    (_late_lines, {"shops_late_lines", "counters_late_lines", "storehouse_late_lines"}),
    (_a_hit_monster_lying_dead, {"monsters_fight_back"}),
    (_a_target_that_bites, {"monsters_fight_back"}),
    (_a_line_and_a_hit_to_count, {"class_tick"}),
    (_a_chest_in_range, {"announce_near"}),
    (_a_chest_gone_after_it_was_named, {"announce_near"}),
    (_a_spawn_point, {"spawn_points_live"}),
    (_a_skill_held, {"auto_attack"}),
], ids=lambda v: v.__name__.strip("_") if callable(v) else "")
def test_a_tick_passes_by_a_hook_only_when_the_hook_would_change_nothing(make, has_work):
    """Each tick hook that may be passed by, in worlds where some of them have work: a hook with work
    is not idle, and whenever one says it is idle, running it anyway changes no state of the game and
    says nothing."""
    w = make()
    idle_ones = [fn for fn in w.hooks["tick"] if getattr(fn, "idle", None) is not None]
    assert len(idle_ones) >= 8
    busy = set()
    with w.lock:
        for fn in idle_ones:
            if not fn.idle(w.state):
                busy.add(fn.__name__)
                continue
            before = _plain(w.state)
            ctx = Context(w, w.state)
            fn(ctx, 0.05)
            assert _plain(w.state) == before, f"{fn.__module__}.{fn.__name__} said it was idle and changed the game"
            assert ctx.pushes == [], f"{fn.__module__}.{fn.__name__} said it was idle and spoke"
    assert has_work <= busy
