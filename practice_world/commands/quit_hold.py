"""The game quits on a held Escape: after `QUIT_AFTER_DOWNS` Escape key-downs in a row with no
key-up between them (a held key repeats its key-down), the client ends and its window goes. Any
key-up of Escape starts the count again, so an ordinary Escape press (down, up) never quits.
Key-downs count by every route: a real keystroke into the game's window (SendInput) and an event
the agent injects (background mode's `sendkey`).

    from practice_world.commands import quit_hold
    quit_hold.downs(world)          # Escape key-downs since its last key-up
"""

from __future__ import annotations

from ..areas import hook

VK_ESC = 27
QUIT_AFTER_DOWNS = 5


def _count(world, down: bool) -> None:
    if not down:
        world._esc_downs = 0
        return
    world._esc_downs = getattr(world, "_esc_downs", 0) + 1
    d = world.desktop
    if world._esc_downs >= QUIT_AFTER_DOWNS and d._game_up():
        world._esc_downs = 0
        d.kill_game(exit_code=0)
        world.state.window = False


def on_real_key(world, vk: int, flags: int) -> None:
    """A desktop input watcher: a SendInput event, counted while the game's window is in front."""
    d = world.desktop
    if vk == VK_ESC and d.foreground == d.game.hwnd:
        _count(world, not flags & 2)


@hook("key", keys={VK_ESC})
def on_injected_escape(ctx, ev) -> None:
    if ev.vk == VK_ESC and ev.route == "sendkey":
        _count(ctx.world, ev.down)


def downs(world) -> int:
    with world.lock:
        return getattr(world, "_esc_downs", 0)
