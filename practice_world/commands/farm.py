"""The practice farm: the example farm map with monsters that die and come back, chests, a way off
the map, and the two ways a farm gets stuck (a wedged character and a dialog holding the keyboard).

The farm map is Old Quarry (map 102 of the example map data), so a script farming the region word
"Quarry" is on it; its exits are the map's gates (north edge to Brightwater, the cave mouth, the
east edge to Ashen Keep). What stands where is data (`practice_world/farm_data.json`): each spawn
point names the spawn zone of the example map data (`examples/scripts/wall/spawn_zones.json`) it
stands in, the zones lie far apart on the map, and the client sees `view_tiles` around the
character (the game's vision radius), so a farm sees the elite from afar but has to walk from zone to
zone to fight in each.

    from practice_world.commands import farm
    farm.setup(world)                  # on the farm map, spawn points and chests placed
    farm.setup(world, layout="far")    # the farm two maps from the city (the second Reed Marsh)
    farm.populate(world)               # the farm stocked, the character left where it stands
    farm.setup(world, spawn_clock=True)  # and the farm's own clock: species periods with spread,
                                       # roaming monsters, scans that miss one, a boss with a life
    farm.teleport_off(world)           # a jump to Brightwater without a word, as a respawn makes
    farm.wedge(world)                  # every step refused; the position key still answered
    farm.open_dialog(world)            # the game asks a question; only Escape gives the keys back
    farm.area(world.state).deaths      # monsters of the farm that died, in order

A farm monster whose HP reaches 0 (a fight of the combat area) lies as a corpse for
`corpse_seconds`, then leaves the snapshot; it stands again `period` seconds after its death
(spawns.py runs both, `deaths` lists them).
While the dialog is open the game answers no position key and the character cannot walk; Escape
closes it silently (the keys area's top panel), and then everything answers again.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from pathlib import Path

from .. import maps
from ..areas import area_state, configure_area, hook
from . import health, keys, position, spawns, speech_game, walking

_DATA = Path(__file__).resolve().parents[1] / "farm_data.json"
DIALOG_PANEL = "dialog"


LAYOUTS = ("near", "far")     # the farm beside the city (Old Quarry) and the one two maps from it


def data(layout: str = "near") -> dict:
    """The farm's data; "far" is the farm on the second Reed Marsh (map 103), two maps from the city
    over the first (101), whose own fields (map, start, spawn points, chests) replace the near farm's."""
    d = json.loads(_DATA.read_text(encoding="utf-8"))
    if layout == "near":
        return d
    if layout not in d["layouts"]:
        raise ValueError(f"the farm has no layout {layout!r} (it has {', '.join(LAYOUTS)})")
    return {**d, **d["layouts"][layout]}


@dataclass
class FarmArea:
    spawn_ids: list[int] = field(default_factory=list)
    wedged: bool = False
    deaths: list[tuple[int, float]] = field(default_factory=list)   # (spawn id, time of death)
    _kills_seen: int = 0                     # of the spawns area's kills, the ones looked at
    _held: dict[str, object] | None = None   # what the open dialog took away, to give back


def area(state) -> FarmArea:
    return area_state(state, "farm", FarmArea)


def configure(world, **fields) -> None:
    """Set fields of the farm (wedged, ...); `corpse_seconds` is how long a farm corpse lies (the
    spawns area's corpse time)."""
    if "corpse_seconds" in fields:
        spawns.configure(world, corpse_secs=fields.pop("corpse_seconds"))
    configure_area(world, area, "farm", fields)


def setup(world, *, spawn_clock: bool = False, layout: str = "near") -> dict:
    """Puts the character on the farm map at its start tile with the farm's spawn points and chests;
    the farm's monsters wear the character down slowly, so its potions have work to do. With
    `spawn_clock` the data's "spawn_clock" runs too: each species its own period and spread, monsters
    roaming over open ground about their tiles, scans that now and then miss a live one, and the boss's
    life (its HP line, its death broadcast, its return). The far farm has no spawn clock of its own."""
    d = populate(world, layout=layout)
    m = maps.load_maps()[d["map_id"]]
    maps.enter_map(world, m, tile=tuple(d["start"]))
    if spawn_clock and d.get("spawn_clock"):
        _run_spawn_clock(world, d, m)
    return d


def populate(world, *, layout: str = "near") -> dict:
    """The farm's spawn points, chests and damage, wherever the character stands: a character that
    starts in the city finds the farm stocked when it walks there."""
    d = data(layout)
    map_id = d["map_id"]
    world.set_state(view_tiles=d["view_tiles"])
    spawns.configure(world, periods={s["species"]: d["period"] for s in d["spawns"]})
    for s in d["spawns"]:
        spawns.add_spawn_point(world, s["id"], s["species"], tuple(s["tile"]), hp=s["hp"], map_id=map_id)
    for c in d["chests"]:
        world.add_chest(c["name"], tile=tuple(c["tile"]), map_id=map_id)
    health.configure(world, damage_per_sec=d["damage_per_sec"])
    configure(world, spawn_ids=[s["id"] for s in d["spawns"]], corpse_seconds=d["corpse_seconds"])
    return d


def _run_spawn_clock(world, d: dict, m) -> None:
    c = d["spawn_clock"]
    species = c["species"]
    spawns.configure(world, periods={**{s["species"]: d["period"] for s in d["spawns"]},
                                     **{n: v["period"] for n, v in species.items()}},
                     spreads={n: v["spread"] for n, v in species.items()}, scan_miss=c["scan_miss"])
    blocked = m.blocked_tiles()
    for s in d["spawns"]:
        spawns.roam(world, s["id"], tiles=c["roam"]["tiles"], every=c["roam"]["every"], blocked=blocked)
    b = c["boss"]
    spawns.add_boss_life(world, b["name"], tuple(b["tile"]), hp=b["hp"], life=b["life"], period=b["period"],
                         line_every=b["line_every"], last_words=b["last_words"], map_id=m.id)


def teleport_off(world) -> None:
    d = data()["off_map"]
    m = maps.load_maps()[d["map_id"]]
    maps.enter_map(world, m)
    position.teleport(world, tuple(d["tile"]), map_name=m.name, map_id=m.id)


def wedge(world, on: bool = True) -> None:
    """A character stuck on its tile: the server refuses every step while the position key answers."""
    configure(world, wedged=on)
    with world.lock:
        if area(world.state)._held is None:
            walking.area(world.state).server_freeze = on


def open_dialog(world, text: str | None = None) -> None:
    """The game opens a question that takes the keyboard until Escape closes it."""
    line = text if text is not None else data()["dialog"]
    with world.lock:
        s = world.state
        a = area(s)
        if a._held is None:
            a._held = {"answers": speech_game.area(s).answers}
            speech_game.area(s).answers = False
            walking.area(s).server_freeze = True
        keys.area(s).panels.append(DIALOG_PANEL)
    world.push_speech(line)


def dialog_open(world) -> bool:
    with world.lock:
        return DIALOG_PANEL in keys.area(world.state).panels


def _no_news(state) -> bool:
    a = area(state)
    return a._held is None and a._kills_seen == len(spawns.area(state).kills)


@hook("tick", idle=_no_news)
def farm_tick(ctx, dt: float) -> None:
    s, a = ctx.state, area(ctx.state)
    if a._held is not None and DIALOG_PANEL not in keys.area(s).panels:
        speech_game.area(s).answers = a._held["answers"]
        walking.area(s).server_freeze = a.wedged
        a._held = None
    kills = spawns.area(s).kills
    a.deaths += [(sid, at) for sid, at in kills[a._kills_seen:] if sid in a.spawn_ids]
    a._kills_seen = len(kills)
