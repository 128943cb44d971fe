"""Death and the respawn menu.

`kill(w, "Forest Wolf")` kills the character as the game does: its HP drops to 0 (`playerhp` answers
0, the position stays where it fell), it is taken off its mount, the game says "You were killed by
Forest Wolf" and then "Please select your respawn method", and the respawn menu is up with its cursor
on the first row, unspoken. While the menu is untouched the game says the prompt again every
`prompt_every` seconds.

In the menu "s" and "w" step down and up (stopping at the ends) and speak the row; the character does
not walk. Enter on "Respawn back to the City" opens the confirmation box, which speaks its question;
Enter on any other row does nothing. In the box the question row ignores Enter, "a", "d" and "w"; one
"s" moves onto "Confirm" and speaks it; Enter there respawns: full HP, on the city map (`city_map`,
Brightwater by default, at `city_tile`), and the game speaks the position line there.

    from practice_world.commands import death
    death.kill(world, "Vampire Elder")
    death.replay_kill_line(world)               # the old kill line read out again, character alive
    death.configure(world, again_after=2.0)     # the next respawn is followed by a death 2 s later
    death.area(world.state).respawns            # how many times the character respawned
    death.area(world.state).mounted             # False after a death
"""

from __future__ import annotations

from dataclasses import dataclass, field

# keys must register its key hook first: it marks walking keys held, which the menu takes back.
from .. import clock
from ..areas import area_state, configure_area, hook
from . import keys, speech_game

VK_S, VK_W, VK_A, VK_D, VK_ENTER = 83, 87, 65, 68, 13
MENU_PROMPT = "Please select your respawn method"
CITY_ROW = "Respawn back to the City"
QUESTION = "Do you want to respawn in the city? You keep your items."
CONFIRM = "Confirm"
CITY_MAP = 12


@dataclass
class DeathArea:
    rows: list[str] = field(default_factory=lambda: ["Respawn in place (20 gold)", CITY_ROW,
                                                     "Respawn at the camp"])
    city_tile: tuple[int, int] = (152, 98)
    city_map: int = CITY_MAP   # the character's home city, where "Respawn back to the City" takes it
    prompt_every: float = 10.0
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
    respawns: int = 0
    deaths: list[str] = field(default_factory=list)   # the killers, in order


def area(state) -> DeathArea:
    return area_state(state, "death", DeathArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "death", fields)


def is_dead(state) -> bool:
    return area(state).menu_open


def open_menu(state) -> list[str]:
    """The character dead and the respawn menu up; the lines the game says, for the caller to speak."""
    a = area(state)
    state.player.hp = 0
    a.mounted = False
    a.menu_open, a.box_open, a.cursor, a.on_confirm, a.touched = True, False, 0, False, False
    a.last_prompt = clock.now()
    keys.area(state).held.difference_update(keys.DIRECTIONS)
    return [MENU_PROMPT]


def kill(world, species: str = "Forest Wolf") -> None:
    with world.lock:
        area(world.state).deaths.append(species)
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
    a.menu_open = a.box_open = False
    a.respawns += 1
    s.player.hp = s.player.max_hp
    enter_map(ctx.world, load_maps()[a.city_map], tile=a.city_tile)
    ctx.speak(speech_game.position_line(s))
    if a.again_after is not None:
        a._again_at, a.again_after = clock.now() + a.again_after, None


@hook("key")
def respawn_menu_key(ctx, ev) -> None:
    a = area(ctx.state)
    if not a.menu_open or not keys.reaches_panels(ctx, ev):
        return
    keys.area(ctx.state).held.discard(ev.vk)      # a dead character walks nowhere
    a.touched = True
    if a.box_open:
        if ev.vk == VK_S and not a.on_confirm:
            a.on_confirm = True
            ctx.speak(CONFIRM)
        elif ev.vk == VK_ENTER and a.on_confirm:
            _respawn(ctx)
        return                                    # Enter on the question, a, d, w: nothing
    if ev.vk in (VK_S, VK_W):
        a.cursor = max(0, min(len(a.rows) - 1, a.cursor + (1 if ev.vk == VK_S else -1)))
        ctx.speak(a.rows[a.cursor])
    elif ev.vk == VK_ENTER and a.rows[a.cursor] == CITY_ROW:
        a.box_open, a.on_confirm = True, False
        ctx.speak(QUESTION)


@hook("tick")
def prompt_again(ctx, dt: float) -> None:
    a = area(ctx.state)
    if a._again_at and clock.now() >= a._again_at and not a.menu_open:
        a._again_at = 0.0
        a.deaths.append(a.again_species)
        ctx.speak(f"You were killed by {a.again_species}")
        for line in open_menu(ctx.state):
            ctx.speak(line)
        return
    if a.menu_open and not a.touched and clock.now() - a.last_prompt >= a.prompt_every:
        a.last_prompt = clock.now()
        ctx.speak(MENU_PROMPT)
