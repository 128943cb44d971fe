"""The practice world's maps, read from the system's own map-data files.

The made-up maps live where the system keeps map data, in `examples/scripts/wall/`:
`index.json`, `map_class.json`, `portals.json`, `map_sizes.json` and one `.wall` file per map.
The world takes them as its ground truth, so what the system reads from those files and what the
practice game knows agree by construction. On top of the wall files the client also knows a few
objects per map (trees, crates) that the map data lacks, as the real client does; they show up only
in the client's collision map (`collmap`).

    maps = load_maps()                        # {map id: PracticeMap}
    enter_map(world, maps[101], tile=(20, 57))
    world.state.walls                         # blocked tiles the `collmap` command reports

Only the standard library; the `.wall` reader follows the file rules (a line that does not start
with a digit is a heading; "X Y", "X1-X2 Y", "X Y1-Y2", "X1-X2 Y1-Y2").
"""

from __future__ import annotations

import json
import shutil
from dataclasses import dataclass, field
from pathlib import Path

EXAMPLE_WALL_DIR = Path(__file__).resolve().parents[1] / "examples" / "scripts" / "wall"

# What a farm learns and writes beside the map data (./run.sh farms the example root): never part of
# the map data a test or benchmark starts from.
LEARNED_FILES = ("*.collmap", "*.learn.json", "*.spawns.json", "*.hotspots.json", "*.npcs.json")


def copy_example_map_data(dest) -> None:
    """The shipped map data of the example root, without what a farm there has learned since."""
    shutil.copytree(EXAMPLE_WALL_DIR, dest, ignore=shutil.ignore_patterns(*LEARNED_FILES))

# Blocked tiles the client knows beyond the wall files (objects), per map id.
OBJECTS: dict[int, list[tuple[int, int]]] = {
    12: [(40, 40), (41, 40), (42, 40), (100, 80)],
    101: [(60, 60), (61, 60), (62, 60), (60, 61), (140, 30)],
    102: [(90, 90), (91, 90), (90, 91), (91, 91)],
    103: [(20, 20)],
    104: [(10, 10), (50, 30)],
    105: [],
}


@dataclass
class PracticeMap:
    id: int
    name: str
    wall_file: str
    size: tuple[int, int]
    klass: dict
    gates: list[dict]
    rects: list[tuple[int, int, int, int]]          # (x1, x2, y1, y2) from the .wall file
    objects: list[tuple[int, int]] = field(default_factory=list)

    def blocked_tiles(self, with_objects: bool = True) -> set[tuple[int, int]]:
        tiles = {(x, y) for x1, x2, y1, y2 in self.rects
                 for x in range(x1, x2 + 1) for y in range(y1, y2 + 1)}
        if with_objects:
            tiles.update(self.objects)
        return tiles

    def is_blocked(self, x: int, y: int) -> bool:
        return (x, y) in self.objects or any(
            x1 <= x <= x2 and y1 <= y <= y2 for x1, x2, y1, y2 in self.rects)


def _range(field_text: str) -> tuple[int, int] | None:
    parts = field_text.split("-")
    try:
        nums = [int(p) for p in parts]
    except ValueError:
        return None
    if len(nums) == 1:
        return nums[0], nums[0]
    if len(nums) == 2:
        return min(nums), max(nums)
    return None


def read_wall_file(path: Path) -> list[tuple[int, int, int, int]]:
    rects = []
    for line in path.read_bytes().decode("utf-8", "ignore").splitlines():
        line = line.strip()
        if not line or not line[0].isdigit():
            continue
        fields = line.split()
        if len(fields) < 2:
            continue
        xr, yr = _range(fields[0]), _range(fields[1])
        if xr and yr:
            rects.append((xr[0], xr[1], yr[0], yr[1]))
    return rects


def load_maps(folder: Path | str = EXAMPLE_WALL_DIR) -> dict[int, PracticeMap]:
    folder = Path(folder)

    def table(name: str) -> dict:
        return json.loads((folder / name).read_text(encoding="utf-8"))

    index, classes = table("index.json"), table("map_class.json")
    portals, sizes = table("portals.json"), table("map_sizes.json")
    maps = {}
    for id_text, wall_file in index["by_id"].items():
        mid = int(id_text)
        name = wall_file[len(id_text) + 1:-len(".wall")]
        maps[mid] = PracticeMap(
            id=mid, name=name, wall_file=wall_file, size=tuple(sizes.get(id_text, (0, 0))[:2]),
            klass=classes.get(id_text, {}), gates=list(portals.get(id_text, [])),
            rects=read_wall_file(folder / wall_file), objects=list(OBJECTS.get(mid, [])))
    return maps


def enter_map(world, m: PracticeMap, tile: tuple[int, int] | None = None,
              with_objects: bool = True) -> None:
    """Put the game on map `m`: its number (for `dumpobj`), its name, the client's blocked tiles
    (for `collmap`) and, when given, the player's tile."""
    blocked = m.blocked_tiles(with_objects)
    with world.lock:
        world.state.map_id = m.id
        world.state.map_name = m.name
        world.state.walls = blocked
    if tile is not None:
        world.set_player(tile=tile)
