"""What the practice world spends on a key and on a tick of its clock: routed (a key-down to the hooks
that watch every key and those of the panel in front or that take the key; a tick past the hooks
with nothing to do) beside every hook run on each.

    taskset -c 13 /usr/bin/python3 bench/practice_keys.py [--keys 20000] [--rounds 5]

One world per side, not started (the requests go straight to its command table, under its lock, as
the server hands them over), the character in the world with nothing in front. Each round times
`--keys` events of each case both ways, alternating which side goes first; a round's ratio is
routed / every hook, and the medians of the rounds' ratios and of each side's microseconds of CPU
an event are printed. The cases:
- a held W's repeat (the engine sends one every 33 ms of a walk), W held from before;
- a press and release of Q with nothing in front (a key no area of the world takes);
- an S down and up with the game menu in front (a list's step: the menu's row is spoken);
- a tick of the clock in that world (nothing due: no panel's late line, no fight, no spawn point).
"""

from __future__ import annotations

import argparse
import functools
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from practice_world import World  # noqa: E402
from practice_world.areas import Context  # noqa: E402
from practice_world.commands import keys as game_keys  # noqa: E402
from practice_world.world import Request  # noqa: E402


def key(vk: int, down: bool) -> Request:
    return Request(0, 1, "1", "key", [str(vk), "1" if down else "0", "0", "0"])


W_DOWN = key(87, True)
CASES = {
    "a held key's repeat": [W_DOWN],
    "a key with nothing in front, down and up": [key(81, True), key(81, False)],
    "a list's step with a menu in front, down and up": [key(83, True), key(83, False)],
}


def world(every_hook: bool) -> World:
    w = World()
    if every_hook:                  # the routes hidden: each hook runs on each event
        w.hooks = {event: [functools.partial(fn) for fn in fns] for event, fns in w.hooks.items()}
    w._execute(W_DOWN)              # the first key-down: W is held from here
    return w


def time_keys(w: World, case: str, n: int) -> float:
    """Microseconds of CPU an event (a key-down or a key-up)."""
    reqs = CASES[case]
    with w.lock:
        game_keys.area(w.state).panels[:] = ["game menu"] if "menu" in case else []
    t0 = time.process_time()
    for _ in range(n):
        for req in reqs:
            status, _payload, _pushes = w._execute(req)
    spent = time.process_time() - t0
    assert status == "OK", status
    with w.lock:
        w.state.keys.clear()
        game_keys.area(w.state).panels.clear()
    return spent / (n * len(reqs)) * 1e6


def time_ticks(w: World, n: int) -> float:
    t0 = time.process_time()
    for _ in range(n):
        with w.lock:
            w._fire(Context(w, w.state), "tick", 0.05)
    return (time.process_time() - t0) / n * 1e6


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--keys", type=int, default=20000)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    routed_w, every_w = world(False), world(True)
    measures = {case: lambda w, case=case: time_keys(w, case, args.keys) for case in CASES}
    measures["a tick with nothing due"] = lambda w: time_ticks(w, args.keys)
    for name, measure in measures.items():
        routed, every, ratios = [], [], []
        for r in range(args.rounds):
            order = [(routed_w, routed), (every_w, every)]
            for w, out in (order if r % 2 == 0 else order[::-1]):
                out.append(measure(w))
            ratios.append(routed[-1] / every[-1])
        print(f"{name}: routed {statistics.median(routed):.1f} us, every hook {statistics.median(every):.1f} us, "
              f"routed / every {statistics.median(ratios):.2f} (median of {args.rounds} rounds)")


if __name__ == "__main__":
    main()
