"""A small made-up map for the map explorer: open ground with two walled pockets, one open to the
rest of the map through a gap in its south wall, the other sealed on all sides.

Hollow Field (map 190), 28 x 24 tiles, its edge walled all round:

- the open pocket: walls round x 4..11, y 4..11, its inside x 5..10, y 5..10, with a two-tile gap
  at x 7..8 of its south wall (y 11);
- the sealed pocket: walls round x 16..23, y 12..19, its inside x 17..22, y 13..18.

The map's data files are written where a test's root keeps map data, so what the system reads and
what the practice game knows agree:

    from practice_world import pockets
    pockets.write_map_data(root / "scripts" / "wall")
    enter_map(world, pockets.pocket_map(), tile=(2, 2))
"""

from __future__ import annotations

import json
from pathlib import Path

from .maps import PracticeMap

MAP_ID = 190
MAP_NAME = "Hollow Field"
SIZE = (28, 24)
WALL_FILE = f"{MAP_ID} {MAP_NAME}.wall"

OPEN_INSIDE = (5, 10, 5, 10)
SEALED_INSIDE = (17, 22, 13, 18)

RECTS = [
    (0, 27, 0, 0), (0, 27, 23, 23), (0, 0, 1, 22), (27, 27, 1, 22),     # the map's edge
    (4, 11, 4, 4), (4, 4, 5, 11), (11, 11, 5, 11), (4, 6, 11, 11), (9, 10, 11, 11),  # open pocket, gap 7..8
    (16, 23, 12, 12), (16, 23, 19, 19), (16, 16, 13, 18), (23, 23, 13, 18),  # sealed pocket
]


def tiles_of(rect: tuple[int, int, int, int]) -> set[tuple[int, int]]:
    x0, x1, y0, y1 = rect
    return {(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)}


def pocket_map() -> PracticeMap:
    return PracticeMap(id=MAP_ID, name=MAP_NAME, wall_file=WALL_FILE, size=SIZE, klass={}, gates=[],
                       rects=list(RECTS), objects=[])


def write_map_data(folder: Path | str) -> None:
    """The map's index, size, class and gate tables and its wall file, in `folder`."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    tables = {
        "index.json": {"by_name": {MAP_NAME.lower(): MAP_ID}, "by_id": {str(MAP_ID): WALL_FILE}},
        "map_sizes.json": {str(MAP_ID): list(SIZE)},
        "map_class.json": {},
        "portals.json": {},
    }
    for name, doc in tables.items():
        (folder / name).write_text(json.dumps(doc, indent=1), encoding="utf-8")
    lines = [f"{MAP_NAME} (map {MAP_ID}), {SIZE[0]} x {SIZE[1]} tiles: x1-x2 y1-y2 per line", "walls"]
    for x0, x1, y0, y1 in RECTS:
        xs = f"{x0}" if x0 == x1 else f"{x0}-{x1}"
        ys = f"{y0}" if y0 == y1 else f"{y0}-{y1}"
        lines.append(f"{xs} {ys}")
    (folder / WALL_FILE).write_text("\n".join(lines) + "\n", encoding="utf-8")
