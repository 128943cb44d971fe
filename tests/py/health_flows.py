"""What the health flows share: an attack that begins once the engine watches the character's HP, and
its end once the flow has seen what it checks (run_flows.StopWhen).

    attack_once_watched(world, damage_per_sec=500)        # the damage begins at the engine's first R
    stop = StopWhen(world, root, lambda: len(hw.presses_of(world, "red")) >= 3, then=end_of_attack)

A character worn down from the moment the world is set up dies while a loaded machine still starts
the engine's process: nothing can read its HP before the run does, so the attack waits for the
engine's first HP question (the stat key R).
"""

from __future__ import annotations

from practice_world.commands import death
from practice_world.commands import health as hw
from practice_world.commands import keys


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


def end_of_attack(world) -> None:
    """Once the flow has seen what it checks: what the run does after it can no longer wear the character down."""
    with world.lock:
        hw.area(world.state).damage_per_sec = 0.0
