"""Death and the respawn menu.

`kill(w, "Forest Wolf")` kills the character as the game does: its HP drops to 0 (`playerhp` answers
0, the position stays where it fell), it is taken off its mount, the game says "You were killed by
Forest Wolf" and then "Please select your respawn method", and the respawn menu is up with its cursor
on the first row, unspoken. While the menu is untouched the game says the prompt again every
`prompt_every` seconds.

In the menu "s" and "w" step down and up (stopping at the ends) and speak the row; the character does
not walk. Enter on the city row (`city_row`, "Respawn back to the City" unless renamed) opens the
confirmation box, which speaks its question; Enter on any other row does nothing. In the box the question row ignores Enter, "a", "d" and "w"; one
"s" moves onto "Confirm" and speaks it; Enter there respawns: full HP, on the city map (`city_map`,
Brightwater by default, at `city_tile`), and the game speaks the position line there. With
`row_after` set, the menu and the box speak their answer to a key that many seconds after it (a slow
client or a busy computer: the line comes after the next step's wait has begun).

    from practice_world.commands import death
    death.kill(world, "Vampire Elder")
    death.replay_kill_line(world)               # the old kill line read out again, character alive
    death.configure(world, again_after=2.0)     # the next respawn is followed by a death 2 s later
    death.rename_row(world, death.CITY_ROW, "Return to the City")   # a client that words it otherwise
    death.area(world.state).respawns            # how many times the character respawned
    death.area(world.state).mounted             # False after a death
    death.area(world.state).keys_while_dead     # (time, vk, repeat) of every key-down the dead took

A death takes the screen: the respawn menu is the one thing up. What the character had open goes
with it (`closes`): the quantity dialog closes unanswered, the value typed so far lost, and the
NPC menus, lists and panels close. A digit typed after the death goes to the game's window (the
world's record of keys shows it, `state.keys`), never into a box.

HP that reaches 0 kills as `kill` does, whatever took it (a fight, damage over time, a burst): the
killer named is the selected monster, else the nearest living one in view, else `killer`. A dead
character takes no key but the respawn menu's (the game's bindings, its attacks and its steps see
none; `move` leaves it standing) and deals no damage. With `die_every` set the character dies that
many seconds after it last came into the world alive (a deadly farm). A relaunched client forgets the
menu; the character logs in dead again (login.py).
"""

from __future__ import annotations

from dataclasses import dataclass, field

# keys must register its key hook first: it marks walking keys held, which the menu takes back.
from .. import clock
from ..world import KIND_MONSTER
from ..areas import area_state, configure_area, hook
from . import _row_pace, keys, speech_game, targets, walking

VK_S, VK_W, VK_A, VK_D, VK_ENTER = 83, 87, 65, 68, 13
MENU_PROMPT = "Please select your respawn method"
CITY_ROW = "Respawn back to the City"
QUESTION = "Do you want to respawn in the city? You keep your items."
CONFIRM = "Confirm"
CITY_MAP = 12
QUANTITY, PANELS = "quantity dialog", "panels"   # what a death can close
RESPAWN_KEY = "respawn_key"     # the hook event a dead character's keys go to


@dataclass
class DeathArea:
    rows: list[str] = field(default_factory=lambda: ["Respawn in place (20 gold)", CITY_ROW,
                                                     "Respawn at the camp"])
    city_row: str = CITY_ROW        # the row that respawns in the city, as the menu words it
    city_tile: tuple[int, int] = (60, 45)   # on Brightwater's 120 x 90 map, north of the fountain
    city_map: int = CITY_MAP   # the character's home city, where "Respawn back to the City" takes it
    prompt_every: float = 10.0
    row_after: float = 0.0          # seconds after a key that the menu speaks its answer
    again_after: float | None = None   # seconds after a respawn the character dies once more
    again_species: str = "Bog Lurker"
    _again_at: float = 0.0
    mounted: bool = True
    menu_open: bool = False
    box_open: bool = False
    cursor: int = 0
    on_confirm: bool = False
    touched: bool = False
    last_prompt: float = 0.0
    killer: str = "Forest Wolf"     # named by a death at HP 0 when no monster is near
    closes: tuple[str, ...] = (QUANTITY, PANELS)   # what a death closes of what the character had open
    die_every: float | None = None  # seconds alive before the next death (a deadly farm); None: off
    _alive_since: float = 0.0
    respawns: int = 0
    deaths: list[str] = field(default_factory=list)   # the killers, in order
    died_at: list[float] = field(default_factory=list)       # when each death came
    respawned_at: list[float] = field(default_factory=list)  # when each respawn came
    keys_while_dead: list[tuple[float, int, bool]] = field(default_factory=list)  # (time, vk, repeat)
    moves_while_dead: int = 0       # `move` requests that came while the character lay dead
    _down: set[int] = field(default_factory=set)   # keys down while dead, to tell a hold's repeats


def area(state) -> DeathArea:
    return area_state(state, "death", DeathArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "death", fields)


def rename_row(world, old: str, new: str) -> None:
    """The menu words a row otherwise; the city row keeps its meaning under its new name."""
    def change(state):
        a = area(state)
        a.rows = [new if r == old else r for r in a.rows]
        if a.city_row == old:
            a.city_row = new
    world.update(change)


def is_dead(state) -> bool:
    return area(state).menu_open


def open_menu(state) -> list[str]:
    """The character dead and the respawn menu up; the lines the game says, for the caller to speak."""
    a = area(state)
    state.player.hp = 0
    a.mounted = False
    a.menu_open, a.box_open, a.cursor, a.on_confirm, a.touched = True, False, 0, False, False
    a.last_prompt = clock.now()
    a.died_at.append(clock.now())
    a._down.clear()
    keys.area(state).held.difference_update(keys.DIRECTIONS)
    state.key_owner = RESPAWN_KEY
    return [MENU_PROMPT]


def close_menu(state) -> None:
    """The menu gone without a respawn (a relaunched client holds none of the old one's)."""
    a = area(state)
    a.menu_open = a.box_open = False
    if state.key_owner == RESPAWN_KEY:
        state.key_owner = None


def _close_what_was_open(world, state) -> None:
    closes = area(state).closes
    if QUANTITY in closes:
        world.desktop.dismiss_quantity()
    if PANELS in closes:
        keys.area(state).panels.clear()


def kill(world, species: str = "Forest Wolf") -> None:
    with world.lock:
        area(world.state).deaths.append(species)
        _close_what_was_open(world, world.state)
        said = open_menu(world.state)
    world.push_speech(f"You were killed by {species}")
    for line in said:
        world.push_speech(line)


def replay_kill_line(world, species: str = "Forest Wolf") -> int:
    """The game reads an old kill line out again while the character lives."""
    return world.push_speech(f"You were killed by {species}")


def _respawn(ctx) -> None:
    from ..maps import enter_map, load_maps   # the map files are read only when a respawn needs them
    s, a = ctx.state, area(ctx.state)
    close_menu(s)
    a.respawns += 1
    a.respawned_at.append(clock.now())
    a._alive_since = clock.now()
    s.player.hp = s.player.max_hp
    enter_map(ctx.world, load_maps()[a.city_map], tile=a.city_tile)
    ctx.speak(speech_game.position_line(s))
    if a.again_after is not None:
        a._again_at, a.again_after = clock.now() + a.again_after, None


def _answer(ctx, text: str) -> None:
    """The menu's spoken answer to a key: at once, or `row_after` seconds later (the menu's own, else
    every list's)."""
    _row_pace.say_later(ctx, text, area(ctx.state).row_after or _row_pace.area(ctx.state).row_after)


@hook(RESPAWN_KEY)
def respawn_menu_key(ctx, ev) -> None:
    a = area(ctx.state)
    if ev.route == "move":
        a.moves_while_dead += 1
        return
    if not ev.down:
        keys.area(ctx.state).held.discard(ev.vk)  # a key held at the death comes up
        a._down.discard(ev.vk)
        return
    if ev.taken and ev.strategy != "focusowner":
        a.keys_while_dead.append((clock.now(), ev.vk, ev.vk in a._down))
        a._down.add(ev.vk)
    if not a.menu_open or not keys.reaches_panels(ctx, ev):
        return
    a.touched = True
    if a.box_open:
        if ev.vk == VK_S and not a.on_confirm:
            a.on_confirm = True
            _answer(ctx, CONFIRM)
        elif ev.vk == VK_ENTER and a.on_confirm:
            _respawn(ctx)
        return                                    # Enter on the question, a, d, w: nothing
    if ev.vk in (VK_S, VK_W):
        a.cursor = max(0, min(len(a.rows) - 1, a.cursor + (1 if ev.vk == VK_S else -1)))
        _answer(ctx, a.rows[a.cursor])
    elif ev.vk == VK_ENTER and a.rows[a.cursor] == a.city_row:
        a.box_open, a.on_confirm = True, False
        _answer(ctx, QUESTION)


def _killer(state) -> str:
    e = targets.selected(state)
    if e is not None and e.kind == KIND_MONSTER and e.hp > 0:
        return e.name
    p = state.player
    near = [m for m in state.in_view() if m.kind == KIND_MONSTER and m.id < 0 and m.hp > 0]
    if near:
        return min(near, key=lambda m: max(abs(m.wx - p.wx), abs(m.wy - p.wy))).name
    return area(state).killer


def _die(ctx, species: str) -> None:
    area(ctx.state).deaths.append(species)
    _close_what_was_open(ctx.world, ctx.state)
    ctx.speak(f"You were killed by {species}")
    for line in open_menu(ctx.state):
        ctx.speak(line)


def _dead_stand_still(state, here, tile) -> bool:
    return area(state).menu_open


walking.STEP_RULES.append(_dead_stand_still)


@hook("tick")
def prompt_again(ctx, dt: float) -> None:
    a, s, now = area(ctx.state), ctx.state, clock.now()
    if not a.menu_open and s.in_world:
        if s.player.hp <= 0:                      # HP 0 is death, whatever took the last of it
            _die(ctx, _killer(s))
            return
        if a._again_at and now >= a._again_at:
            a._again_at = 0.0
            _die(ctx, a.again_species)
            return
        if a.die_every is not None:
            if not a._alive_since:
                a._alive_since = now
            elif now - a._alive_since >= a.die_every:
                a._alive_since = 0.0
                s.player.hp = 0
                _die(ctx, _killer(s))
                return
    if a.menu_open and not a.touched and now - a.last_prompt >= a.prompt_every:
        a.last_prompt = now
        ctx.speak(MENU_PROMPT)
