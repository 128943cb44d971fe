"""What the health flows share: an attack that begins once the engine watches the character's HP, and
a script that runs until the world's record shows what the flow checks.

    attack_once_watched(world, damage_per_sec=500)        # the damage begins at the engine's first R
    stop = StopWhen(world, root, lambda: len(hw.presses_of(world, "red")) >= 3)
    r = stop.run(run_py, "..." + UNTIL_STOPPED + "until_stopped(60.0)\\n...")   # 60 s: the bound only

A character worn down from the moment the world is set up dies while a loaded machine still starts
the engine's process: nothing can read its HP before the run does, so the attack waits for the
engine's first HP question (the stat key R). Once the flow has seen what it checks the attack ends,
and the run stops as its bound would have stopped it.
"""

from __future__ import annotations

import threading
from pathlib import Path

from practice_world.commands import death
from practice_world.commands import health as hw
from practice_world.commands import keys

# The script's side: waits until the flow's stop file exists, at most `bound` of the engine's seconds.
UNTIL_STOPPED = """
import os, corvel
STOP_FILE = os.environ["HEALTH_FLOW_STOP_FILE"]
def stopped():
    return os.path.exists(STOP_FILE)
def until_stopped(bound):
    end = corvel._base.monotonic() + bound
    while not stopped() and corvel._base.monotonic() < end:
        corvel.timewait(0.05)
def health_loop_ended(bound=10.0):
    end = corvel._base.monotonic() + bound
    while "corvel-health" in corvel._base.thread_names() and corvel._base.monotonic() < end:
        corvel.timewait(0.05)
"""


def attack_once_watched(world, **damage) -> None:
    """The health area's damage switches (`damage_per_sec`, ...) take effect at the first key-down of R
    that reaches the game; until then the character takes none."""
    begun = []
    with world.lock:
        area = hw.area(world.state)
        for name in damage:
            if not hasattr(area, name):
                raise AttributeError(f"health has no switch {name!r}")
        area.damage_per_sec = 0.0

    def begin(ctx, ev) -> None:
        if begun or ev.vk != keys.VK_R or not ev.down:
            return
        begun.append(True)
        for name, value in damage.items():
            setattr(hw.area(ctx.state), name, value)

    world.on("key", begin)


def deaths(world) -> list[float]:
    """When the character died, by the world's clock."""
    with world.lock:
        return list(death.area(world.state).died_at)


class StopWhen:
    """Ends a script (its `until_stopped` or `stopped()`) once `done()` holds on the world's record; the
    attack ends with it, so what the run does after its checks can no longer wear the character down."""

    def __init__(self, world, root: Path, done):
        self._world = world
        self._root = root
        self._done = done
        self.file = root / "stop-the-health-flow"

    def run(self, run_py, code: str, timeout: float = 120):
        ended = threading.Event()

        def watch() -> None:
            self._world.wait_until(lambda: ended.is_set() or self._done(), timeout)
            if ended.is_set() or not self._done():
                return
            with self._world.lock:
                hw.area(self._world.state).damage_per_sec = 0.0
            self.file.touch()

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        try:
            return run_py.ok(code, root=self._root, timeout=timeout, env={"HEALTH_FLOW_STOP_FILE": str(self.file)})
        finally:
            ended.set()
            watcher.join(5)
