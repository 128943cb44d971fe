"""A frozen game client: no key reaches it by any route (its own handler, an injected event, a real
keystroke), so there is no R reply and no speech, and the agent's reads of the character (position,
HP, entities) answer BUSY, so nothing proves the game alive.

    from practice_world.commands import frozen
    frozen.freeze(world)
    frozen.thaw(world)      # the game answers again (a relaunch brought it back)
"""

from __future__ import annotations

KEY_ROUTES = ("key", "sendkey")
READS = ("playerpos", "playerhp", "mobsnap", "whoami", "mapid")


def freeze(world) -> None:
    for word in KEY_ROUTES:
        world.faults.refuse[word] = ""
    for word in READS:
        world.faults.refuse[word] = "BUSY"
    world.desktop.input_blocked = True


def thaw(world) -> None:
    for word in KEY_ROUTES + READS:
        world.faults.refuse.pop(word, None)
    world.desktop.input_blocked = False


def is_frozen(world) -> bool:
    return "key" in world.faults.refuse
