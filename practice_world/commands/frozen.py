"""A frozen game client: no key reaches it by any route (its own handler, an injected event, a real
keystroke), so there is no R reply and no speech, the agent's reads of the character (position,
HP, entities) answer BUSY, so nothing proves the game alive, and its window stops answering the
desktop (hung, as Windows reports a window that no longer pumps its messages).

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
    world.desktop.set_game(hung=True)


def thaw(world) -> None:
    for word in KEY_ROUTES + READS:
        world.faults.refuse.pop(word, None)
    world.desktop.input_blocked = False
    world.desktop.set_game(hung=False)


def is_frozen(world) -> bool:
    return "key" in world.faults.refuse
