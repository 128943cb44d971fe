"""What the practice world spends on a key-down: a held walking key's repeats, routed past the panels,
beside the same repeats run through every key hook.

    taskset -c 13 /usr/bin/python3 bench/practice_keys.py [--keys 20000] [--rounds 5]

One world, not started (the requests go straight to its command table, under its lock, as the
server hands them over), in the world with nothing in front. Each round times `--keys` key-downs
of a held W (the engine sends one every 33 ms of a walk) both ways, alternating which goes first,
and a round's ratio is routed / every hook; the median of the rounds' ratios and of each side's
microseconds a key are printed. The key-ups and the first key-down are left out: both ways run
every hook for them.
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
from practice_world.world import Request  # noqa: E402

KEY_DOWN_W = ["87", "1", "17", "0"]


def world(every_hook: bool) -> World:
    w = World()
    if every_hook:                  # the marks hidden: each hook runs on each key, as before the routing
        w.hooks["key"] = [functools.partial(fn) for fn in w.hooks["key"]]
    w._execute(Request(0, 1, "1", "key", KEY_DOWN_W))    # the first key-down: W is held from here
    return w


def time_repeats(w: World, keys: int) -> float:
    """Microseconds of CPU a repeat."""
    req = Request(0, 1, "1", "key", KEY_DOWN_W)
    t0 = time.process_time()
    for _ in range(keys):
        status, _payload, _pushes = w._execute(req)
    spent = time.process_time() - t0
    assert status == "OK", status
    w.state.keys.clear()
    return spent / keys * 1e6


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--keys", type=int, default=20000)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    routed_w, every_w = world(False), world(True)
    routed, every, ratios = [], [], []
    for r in range(args.rounds):
        order = [(routed_w, routed), (every_w, every)]
        for w, out in (order if r % 2 == 0 else order[::-1]):
            out.append(time_repeats(w, args.keys))
        ratios.append(routed[-1] / every[-1])
    print(f"held-key repeat, routed past the panels: {statistics.median(routed):.1f} us; "
          f"every key hook: {statistics.median(every):.1f} us; "
          f"routed / every: {statistics.median(ratios):.2f} (median of {args.rounds} rounds)")


if __name__ == "__main__":
    main()
