"""The example farm: brings a run up against the game (or the practice world), arms what a real farm
arms (healing, the radar on enemies, combat, mob hunting, auto-resurrect), walks to the farm map of
config.ini (farm_map_id) from wherever the run starts, farms it with farm_patrol for a few minutes,
restocking in the city of config.ini's [restock] when potions run low, and brings the run down with
its summary. A death respawns in the city (scripts/mortal.py); the resume routine arms the farm
again and walks back.

    python3 farm.py [minutes]      # default 3 minutes

Run it from anywhere; corvel finds its root folder (the folder above this script, which holds
config.ini), or set CORVEL_ROOT. `./run.sh` starts the practice world on its farm first and stops
it after.
"""

import sys
import time

import corvel
from corvel import *  # noqa: F403  (the script API)
from corvel import config


def arm(region: str) -> None:
    enable_regen()  # noqa: F405  drink below min_hp / min_mp
    print(f"radar on enemies: {enable_enemy_mode()}")  # noqa: F405  the target keys pick monsters only
    enable_single_target_attack()  # noqa: F405  fight what the patrol and the hunt walk to
    print(f"mob hunt: {enable_mob_hunt(region)}")  # noqa: F405  walk to the monsters it sees


def back_to_farm(region: str, farm_map: int):
    """The resume routine of auto-resurrect, and the patrol's way back when it finds itself off the
    farm map (after a second death on the way, which the recovery respawns without resuming). The
    recovery leaves combat and walking off and the character alive in the city: restock there first
    when potions are low (no second round trip once back on the farm), arm what the farm armed, walk
    back over the portal graph, and return whether it arrived; the patrol, which waited out the
    recovery, farms on."""
    def resume() -> bool:
        if current_map_id() != farm_map:  # noqa: F405  respawned in the city: its shops are here
            print(f"restock in the city before the walk back: {restock(region)}")
        print("arming the farm again and walking back to the farm map")
        arm(region)
        arrived = travel_to(farm_map)  # noqa: F405
        if not arrived:
            print(f"the walk back to map {farm_map} did not arrive; on {current_map()!r}")  # noqa: F405
        return arrived
    return resume


def restock(region: str) -> bool:
    """The restock trip (config.ini's [restock]): when potions run low, out of the farm map to the
    city, the storehouse, the pharmacy and the grocer, the hotkeys bound to the new piles. The
    patrol's way back (on_off_map) walks to the farm map after it."""
    return auto_restock(  # noqa: F405
        storage_x=config.get_int("storage_x", 60), storage_y=config.get_int("storage_y", 45),
        pharmacy_x=config.get_int("pharmacy_x", 64), pharmacy_y=config.get_int("pharmacy_y", 45),
        storage_npc=config.get("storage_npc", "Ansible Space-Time Storehouse"),
        pharmacy_npc=config.get("pharmacy_npc", "Potion Merchant Magnus"),
        grocer_npc=config.get("grocer_npc", "Grocer Sam"),
        grocer_x=config.get_int("grocer_x", 70), grocer_y=config.get_int("grocer_y", 50),
        city_exit_map=region,  # names the FARM map: the trip leaves it by the exit below
        city_exit_x=config.get_int("city_exit_x", 62), city_exit_y=config.get_int("city_exit_y", 3),
        city_exit_dir=config.get("city_exit_dir", "up"),
        npc_map=config.get("restock_npc_map", "Brightwater"),
        scan_first=False,
    )


def farm(region: str, farm_map: int, minutes: float) -> None:
    way_back = back_to_farm(region, farm_map)
    enable_auto_resurrect(way_back)  # noqa: F405
    if current_map_id() == farm_map:  # noqa: F405
        arm(region)
    else:  # a start in the city or anywhere else: the way back takes it to the farm
        print(f"walking to the farm map {farm_map} from {current_map()!r}")  # noqa: F405
        way_back()
    deadline = time.monotonic() + minutes * 60.0
    result = farm_patrol(  # noqa: F405
        region,
        on_restock=lambda: restock(region),
        on_off_map=way_back,  # back from the city after a restock trip or a death
        stop_when=lambda: time.monotonic() >= deadline,
        # No watchdog_min: the patrol reads patrol_watchdog_min itself, so a value it cannot use is
        # said at the start and replaced, where the script's own read would stop the run at once.
    )
    print(f"farm_patrol returned {result!r} after {minutes:g} minutes")


def main() -> None:
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    region = config.get("farm_map", "Quarry")
    farm_map = config.get_int("farm_map_id", 102)
    print(f"corvel {corvel._version.BOT_VERSION}")
    print(f"root folder: {corvel._root.BOT_ROOT}")
    start()  # noqa: F405
    print(f"agent at {config.get('agent_host', '127.0.0.1')}:{config.get_int('agent_port', 48930)}")
    print(f"character in the world: {corvel.world_is_loaded()}")
    # The patrol lays its box around the character, so it needs to know where the character stands.
    print(f"position readable: {verify_position_readable(tries=3, settle=5.0)}")  # noqa: F405
    print(f"on the map: {current_map()!r} at {current_position()}")  # noqa: F405
    print(f"never attacks: {', '.join(config.get_list('ignore_mob'))}")
    try:
        print(f"farming {region!r} (map {farm_map}) for {minutes:g} minutes")
        farm(region, farm_map, minutes)
    finally:
        stop()  # noqa: F405
    print(f"on the map: {current_map()!r}")  # noqa: F405
    print("run stopped")


if __name__ == "__main__":
    main()
