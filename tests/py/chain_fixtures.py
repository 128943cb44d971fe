"""What the farm-chain flows share: the test chain over the example maps, its root folder, the game
set up at a map of it, and the script that runs a ChainFarmer on it.

The test chain: Brightwater (12, the hub, with its storehouse, pharmacy and grocer) -> Reed Marsh (101)
-> Marsh (103), with two targets: "Marsh" at the end of the three maps and "Reed Marsh" one crossing
from the hub. Maps 101 and 103 are both announced as "Reed Marsh": their crossing changes no announced
name, so only the agent's map number proves it. Each map edge is crossed from a tile six steps inside
its gate (portals.json of the example map data): a walk to a tile beside a gate may step onto it.
"""

from __future__ import annotations

import shutil
import threading
import time
from pathlib import Path

from practice_world import clock, vision
from practice_world.commands import bag, counters, npcs, shops, storehouse, travel
from practice_world.commands import keys as game_keys
from practice_world.maps import copy_example_map_data, enter_map, load_maps
from run_flows import START_AND_LOCATE, WHOLE_LINE_PRINT

MAPS = load_maps()
MORTAL = Path(__file__).resolve().parents[2] / "examples" / "scripts" / "mortal.py"
HUB, REED, MARSH = 12, 101, 103
STORAGE_STAND, PHARMACY_STAND = (61, 46), (65, 46)   # beside the city's NPCs (vision_data.json)

TEST_CHAIN = """
TEST_CHAIN = {
    "hub": "Brightwater",
    "ids": {"Brightwater": 12, "Reed Marsh": 101, "Marsh": 103},
    "routes": {"Marsh": ["Brightwater", "Reed Marsh", "Marsh"], "Reed Marsh": ["Brightwater", "Reed Marsh"]},
    "exits": {
        ("Brightwater", "Reed Marsh"): (112, 42, "east"),
        ("Reed Marsh", "Brightwater"): (7, 57, "west"),
        ("Reed Marsh", "Marsh"): (152, 12, "east"),
        ("Marsh", "Reed Marsh"): (7, 12, "west"),
    },
    "restock": {"storage_x": 61, "storage_y": 46, "storage_npc": "Ansible Space-Time Storehouse",
                "pharmacy_x": 65, "pharmacy_y": 46, "pharmacy_npc": "Potion Merchant Magnus",
                "grocer_x": 70, "grocer_y": 51, "grocer_npc": "Grocer Sam"},
    "bounds": {"Marsh": (10, 95, 5, 75), "Reed Marsh": (10, 40, 45, 75)},
    # The gate strips, so the farm's own walks never step through a gate.
    "exit_regions": {"Brightwater": [(116, 119, 38, 46)], "Reed Marsh": [(0, 4, 53, 61), (155, 159, 8, 16)],
                     "Marsh": [(0, 4, 8, 16)]},
    "same_name": {
        # Map 103 is 100 x 80 tiles; map 101 reaches beyond it on both axes.
        "Reed Marsh": ("Reed Marsh", lambda x, y: x >= 100 or y >= 80),
        "Marsh": ("Reed Marsh", lambda x, y: x < 100 and y < 80),
    },
    "monsters": {"Marsh": ["Bog Rat"], "Reed Marsh": ["Bog Rat"]},
}
"""

# The run's script: a started system, the character's tile known, the chain table, and `farmer`.
PRELUDE = START_AND_LOCATE + """
import threading
from corvel import chain, config
print("on", corvel.current_map(), corvel.current_position())
""" + TEST_CHAIN + """
farmer = chain.ChainFarmer(TARGET, TEST_CHAIN)
target_id = TEST_CHAIN["ids"][TARGET]
visited = []
def watch_maps():
    while True:
        m = corvel.current_map_id()
        if m and (not visited or visited[-1] != m):
            visited.append(m)
        time.sleep(0.1)
threading.Thread(target=watch_maps, daemon=True).start()
def back_on_target_after(map_id, settle=1.0):
    # True once the character has been on map_id and stands on the target again.
    while not (map_id in visited and visited[-1] == target_id):
        time.sleep(0.1)
    time.sleep(settle)
"""

RUN = """
try:
    farmer.run()
    print("run returned")
except SystemExit as e:
    print("exit:", e)
print("visited", visited)
"""

# Settings of every chain flow: potions drunk below the example's thresholds, the restock trip on
# the counts it is given, no fusion beast.
SETTINGS = """
[health]
heal_key = 1
mp_key = 2
min_hp = 2500
min_mp = 800
heal_item = Large Red Potion
[restock]
restock_mp = false
restock_pet_hp = false
restock_pet_mp = false
restock_rice_roll = false
restock_repair = false
quick_potion_check = false
restock_verify_scan = false
restock_retry_delay = 0
"""


def chain_root(root: Path, world, extra: str = "") -> Path:
    """A root aimed at `world` with the example map data, mortal.py and the chain settings."""
    (root / "scripts").mkdir(parents=True, exist_ok=True)
    copy_example_map_data(root / "scripts" / "wall")
    shutil.copy(MORTAL, root / "scripts" / "mortal.py")
    (root / "config.ini").write_text(
        f"[agent]\nagent_host = {world.host}\nagent_port = {world.port}\n[general]\nlog_level = normal\n"
        + SETTINGS + extra, encoding="utf-8")
    return root


# Ten tiles a real second, whatever the clock's scale: a key-up late by a real-time hop carries the
# character as far as it would at the game's own clock, and at a gate that is the limit already.
REAL_TILES_A_SECOND = 10.0


def chain_game(world, map_id: int, tile: tuple[int, int], speed: float | None = None) -> None:
    """The game on one map of the chain, the city's shop NPCs stocked, walking at `speed` tiles a second
    (by default REAL_TILES_A_SECOND of real time)."""
    if speed is None:
        speed = REAL_TILES_A_SECOND / clock.scale()
    enter_map(world, MAPS[map_id], tile=tile)
    vision.populate(world, HUB)
    npcs.configure(world, rows={storehouse.NPC: storehouse.MENU_ROWS,
                                counters.PHARMACY: counters.menu_rows(counters.PHARMACY_ROW)})
    storehouse.configure(world, stored={"Large Red Potion": 500})
    counters.configure(world, counters={counters.PHARMACY: counters.Counter(
        counters.PHARMACY_ROW, [counters.Ware("Large Red Potion", 100)])})
    shops.configure(world, room=1000, balance=1_000_000)
    # The bag bar answers as the game's does, so the potion scans read it.
    bag.configure(world, always_open=True, main="items", subcategory_prefix=True,
                  potion_rows=[bag.Pile("Large Red Potion", 300)])
    with world.lock:
        game_keys.area(world.state).speed = speed


def stop_back_on_target(map_id: int) -> str:
    """Script lines that stop the run once the character is back on map `map_id` and has settled."""
    return f"""
def stop_when_back():
    back_on_target_after({map_id}, settle=1.0)
    corvel.stop()
threading.Thread(target=stop_when_back, daemon=True).start()
"""


def armed(world) -> bool:
    """The radar is on enemies: the chain has armed the character for farming."""
    with world.lock:
        return game_keys.MODE_VALUES[game_keys.area(world.state).mode] == "enemies"


def crossings(world) -> list[tuple[int, int]]:
    with world.lock:
        return [(c[0], c[1]) for c in travel.area(world.state).crossings]


def when(world, pred, then, timeout: float = 120.0) -> threading.Thread:
    """Runs `then(world)` on a thread of the test once `pred(world)` holds (checked every 0.1 s)."""
    def body():
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if pred(world):
                then(world)
                return
            time.sleep(0.1)
    t = threading.Thread(target=body, daemon=True)
    t.start()
    return t


def script(target: str, body: str) -> str:
    """The chain run's script for `target` ("Marsh" or "Reed Marsh"), then `body`."""
    return "import corvel\n" + WHOLE_LINE_PRINT + f"TARGET = {target!r}\n" + PRELUDE + body
