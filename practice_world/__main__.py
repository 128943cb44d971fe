"""Run the practice agent standalone: python3 -m practice_world --port N [--host H] [--farm [--spawn-clock] |
--town] [--layout near|far|edge-gates] [--potions N] [--die-every SECONDS] [--damage HP_PER_SEC]
[--close-client-after SECONDS] [--dead-reader] [--dead-start].

With --farm the character starts on the practice farm (commands/farm.py), with --spawn-clock on the
farm's own spawn clock (farm_data.json's "spawn_clock"), with --town in the city beside its service
NPCs, the farm stocked with its monsters for the walk there; either way the city trades
(commands/town.py), so a farm can restock, and --potions sets the red and blue potions the bag holds.
--layout far puts the farm two maps from the city, --layout edge-gates the character (with --farm) on a
small map with a gate on every edge (layouts.py). A deadly farm: with
--die-every the character dies that many seconds after each time it came into the world alive (the
game's death lines and respawn menu, as at HP 0), and --damage sets the HP it loses a second while it
lives (the farm's own is farm_data.json's); HP 0 kills either way. Faults: --close-client-after closes
the game's client (and its agent) that many game seconds after the start, --dead-reader leaves no screen
reader running (speech to it fails), and --dead-start makes a client started again never come up.

Lines typed on standard input are pushed as game speech; Ctrl-C stops.
"""

from __future__ import annotations

import argparse
import sys
import threading

from . import DEFAULT_HOST, DEFAULT_PORT, World, layouts


TRIP_SCENARIOS = """\
scenarios for trying a restock trip (the city trades whatever the start; the bag's piles are the
one potion stock the keys drink from and the shops and the storehouse add to):
  --farm --potions 30            a farm that runs low on potions and goes to town soon
  --town --potions 5             a trip that starts in the city, beside its storehouse and shops
  --farm --potions 30 --damage 60
                                 the same farm under heavier damage: the potions go faster
  --farm --die-every 600 --damage 40
                                 a deadly farm: deaths, the respawn and the walk back
  --farm --layout far            the farm two maps from the city: trips cross a field of the same name
  --town --layout far            a start in the city; the far farm's monsters wait at the end of the walk
  --farm --layout edge-gates     a small map with a gate on every edge, each to the second Reed Marsh
faults:
  --farm --close-client-after 120
                                 the game's client closes two minutes in: the bot says so and starts it again
  --farm --close-client-after 120 --dead-start
                                 the client started again never comes up
  --farm --dead-reader           no screen reader: what the bot says goes to its console
with ./run.sh: PRACTICE_WORLD_ARGS="--potions 30" ./run.sh 20
"""


def deadly(w: World, die_every: float | None, damage: float | None) -> None:
    from .commands import death, health
    if die_every is not None and die_every > 0:
        death.configure(w, die_every=die_every)
    if damage is not None and damage >= 0:
        health.configure(w, damage_per_sec=damage)


def faults(w: World, close_client_after: float | None, dead_reader: bool, dead_start: bool) -> None:
    """The faults a user can make from the command line: a closed client, a dead reader, a dead start."""
    from . import client, clock, outage, screen_reader
    if dead_start:
        client.configure(w, dead_start=True)
    if dead_reader:
        screen_reader.kill(w)
    if close_client_after is not None and close_client_after >= 0:
        t = threading.Timer(clock.real(close_client_after), outage.game_gone, (w,))
        t.daemon = True
        t.start()


def town(w: World, enter: bool, potions: int | None) -> None:
    from .commands import health
    from .commands import town as city
    city.setup(w, enter=enter)
    if potions is not None:
        n = max(0, potions)
        health.set_stock(w, red=n, blue=n)   # the bag's piles, which the potion keys drink from


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(prog="python3 -m practice_world",
                                 description="Practice stand-in for the in-game agent.",
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=TRIP_SCENARIOS)
    ap.add_argument("--port", type=int, default=DEFAULT_PORT, help="0 picks a free port")
    ap.add_argument("--host", default=DEFAULT_HOST, help="a loopback address")
    start = ap.add_mutually_exclusive_group()
    start.add_argument("--farm", action="store_true", help="start on the practice farm map (Old Quarry)")
    start.add_argument("--town", action="store_true",
                       help="start in the city (Brightwater) beside the storehouse, pharmacy and grocer")
    ap.add_argument("--spawn-clock", action="store_true",
                    help="with --farm, the farm's own spawn clock: each species its own period with spread, "
                         "roaming monsters, scans that now and then miss one, a boss with a life of its own")
    ap.add_argument("--layout", choices=layouts.names(), default="near",
                    help="near: the farm one gate from the city (default); far: two maps from it; "
                         "edge-gates: a small map with a gate on every edge (with --farm: start there)")
    ap.add_argument("--potions", type=int, metavar="N",
                    help="red and blue potions in the bag (default 50 each): a low number sends a farm to town soon")
    ap.add_argument("--die-every", type=float, metavar="SECONDS",
                    help="the character dies this long after each time it came into the world alive")
    ap.add_argument("--damage", type=float, metavar="HP_PER_SEC",
                    help="HP the character loses a second while it lives (HP 0 kills)")
    ap.add_argument("--close-client-after", type=float, metavar="SECONDS",
                    help="the game's client closes this long after the start, its agent with it (a closed client)")
    ap.add_argument("--dead-reader", action="store_true",
                    help="no screen reader runs: speech to it fails (a dead reader)")
    ap.add_argument("--dead-start", action="store_true",
                    help="a game client started again never opens its window (a dead start)")
    a = ap.parse_args(argv)
    try:
        w = World(a.host)
        ep = w.start(a.port)
    except (OSError, ValueError) as e:
        print(f"practice world: cannot listen on {a.host}:{a.port}: {e}", file=sys.stderr)
        return 1
    # From here a Ctrl-C stops the world however early it comes: the line below tells a caller it may
    # connect, and it may interrupt as soon as it has.
    try:
        layouts.apply(w, a.layout, start="farm" if a.farm else "town" if a.town else None,
                      spawn_clock=a.spawn_clock)
        town(w, a.town, a.potions)
        deadly(w, a.die_every, a.damage)
        faults(w, a.close_client_after, a.dead_reader, a.dead_start)
        print(f"practice world agent listening on {ep.host}:{ep.port}", flush=True)

        def speak_stdin():
            for line in sys.stdin:
                if line.strip():
                    w.push_speech(line.rstrip("\r\n"))
        if sys.stdin is not None and sys.stdin.isatty():
            threading.Thread(target=speak_stdin, daemon=True).start()
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        w.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
