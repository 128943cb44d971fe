"""The world's game clock: game seconds, which run `scale()` times faster than real ones.

    from practice_world import clock
    clock.now()          # game seconds; at scale 1 exactly time.monotonic()
    clock.sleep(2.0)     # two game seconds (2 / scale real)
    clock.real(2.0)      # the same two game seconds in real seconds, for waits with a time-out
    clock.set_scale(8)   # a test running the world inside its own process

The scale starts from CORVEL_TEST_TIME_SCALE, the variable that speeds the engine's clock up too, so
that a test runs the engine and the world k times faster together and every game pace (walking
speed, respawn periods, cooldowns, damage a second, the game's late lines and slow replies) keeps
its proportions. Anything missing, unparsable, not finite or below 1 counts as 1.

Everything that stamps or measures game events reads `now()`; what stands for the machine rather
than the game (socket time-outs, thread joins, the tests' own waits) stays on real time.

Started from the variable, `now()` is `scale * time.monotonic()`: two processes started with the
same scale read the same game clock. `set_scale` rebases, so the reading stays continuous and never
goes backwards across the change.
"""

from __future__ import annotations

import math
import os
import threading
import time

ENV = "CORVEL_TEST_TIME_SCALE"


def parse_scale(text: str | None) -> float:
    """The factor a value of CORVEL_TEST_TIME_SCALE asks for: 1.0 unless it is a finite number >= 1."""
    try:
        k = float(text)
    except (TypeError, ValueError):
        return 1.0
    return k if math.isfinite(k) and k >= 1.0 else 1.0


# (scale, game reading at the base, real time at the base); replaced whole under _lock, and every
# reading is taken under it too, so no reader sees one scale applied from another's base.
_lock = threading.Lock()
_base = (parse_scale(os.environ.get(ENV)), 0.0, 0.0)


def _reading(base: tuple[float, float, float], real_now: float) -> float:
    k, game0, real0 = base
    return game0 + k * (real_now - real0)


def scale() -> float:
    return _base[0]


def now() -> float:
    """Game seconds, monotonic."""
    with _lock:
        return _reading(_base, time.monotonic())


def set_scale(k: float) -> None:
    """Run game time `k` times faster than real time from now on (k finite, >= 1)."""
    global _base
    k = float(k)
    if not (math.isfinite(k) and k >= 1.0):
        raise ValueError(f"the time scale is a finite number >= 1, not {k!r}")
    with _lock:
        t = time.monotonic()
        _base = (k, _reading(_base, t), t)


def reset() -> None:
    """Back to the clock the environment set (between tests: the reading may jump, so only while no
    world of this process runs)."""
    global _base
    with _lock:
        _base = (parse_scale(os.environ.get(ENV)), 0.0, 0.0)


def real(seconds: float) -> float:
    """`seconds` of game time in real seconds."""
    return seconds / _base[0]


def sleep(seconds: float) -> None:
    """Sleep `seconds` of game time."""
    time.sleep(real(seconds))
