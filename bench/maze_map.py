"""A generated maze map for the benchmarks: a square of one-tile corridors carved by a depth-first
walk (fixed seed), written as a map-data folder the system reads and the practice world can serve.

    from maze_map import write_maze
    maze = write_maze(Path(root) / "scripts" / "wall", size=1500)
    maze.wall_file        # "9001 Practice Maze.wall"
    maze.open_tiles()     # the corridor tiles, for picking plan ends
    world.set_map(MAZE_ID, MAZE_NAME)   # the practice world on that map

The walls are written as runs of blocked tiles along x ("X1-X2 Y"), the frame included.
Only the standard library.
"""

from __future__ import annotations

import json
import random
from dataclasses import dataclass
from pathlib import Path

MAZE_ID = 9001
MAZE_NAME = "Practice Maze"


@dataclass
class Maze:
    size: int
    rows: list[bytearray]   # rows[y][x] == 1: blocked
    folder: Path
    wall_file: str

    def open_tiles(self) -> list[tuple[int, int]]:
        return [(x, y) for y, row in enumerate(self.rows) for x, b in enumerate(row) if not b]


def carve(size: int, seed: int) -> list[bytearray]:
    rows = [bytearray(b"\x01" * size) for _ in range(size)]
    cells = (size - 1) // 2
    rng = random.Random(seed)
    seen = bytearray(cells * cells)
    seen[0] = 1
    rows[1][1] = 0
    stack = [(0, 0)]
    steps = ((1, 0), (-1, 0), (0, 1), (0, -1))
    while stack:
        cx, cy = stack[-1]
        options = [(dx, dy) for dx, dy in steps
                   if 0 <= cx + dx < cells and 0 <= cy + dy < cells and not seen[(cy + dy) * cells + cx + dx]]
        if not options:
            stack.pop()
            continue
        dx, dy = rng.choice(options)
        nx, ny = cx + dx, cy + dy
        seen[ny * cells + nx] = 1
        rows[2 * cy + 1 + dy][2 * cx + 1 + dx] = 0
        rows[2 * ny + 1][2 * nx + 1] = 0
        stack.append((nx, ny))
    for i in range(size):  # the frame
        rows[0][i] = rows[size - 1][i] = rows[i][0] = rows[i][size - 1] = 1
    return rows


def wall_lines(rows: list[bytearray]):
    for y, row in enumerate(rows):
        x, n = 0, len(row)
        while x < n:
            if not row[x]:
                x += 1
                continue
            e = x
            while e + 1 < n and row[e + 1]:
                e += 1
            yield f"{x}-{e} {y}" if e > x else f"{x} {y}"
            x = e + 1


def write_maze(folder: Path | str, size: int = 1500, seed: int = 1500) -> Maze:
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    rows = carve(size, seed)
    wall_file = f"{MAZE_ID} {MAZE_NAME}.wall"
    with open(folder / wall_file, "w", encoding="utf-8") as f:
        f.write(f"{MAZE_NAME} (generated maze {size} x {size}, seed {seed})\n")
        for line in wall_lines(rows):
            f.write(line + "\n")
    index = {"by_name": {MAZE_NAME.lower(): MAZE_ID}, "by_id": {str(MAZE_ID): wall_file}}
    (folder / "index.json").write_text(json.dumps(index), encoding="utf-8")
    (folder / "map_sizes.json").write_text(json.dumps({str(MAZE_ID): [size, size]}), encoding="utf-8")
    return Maze(size=size, rows=rows, folder=folder, wall_file=wall_file)
