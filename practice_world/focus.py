"""Another window taking the game's foreground and giving it back, and the locked session.

    from practice_world import focus
    note = focus.steal(w)              # a Notepad window comes to the front and takes the focus
    focus.give_back(w)                 # the game's window in front with the focus again
    focus.lock(w); focus.unlock(w)     # the lock screen (nothing owns the foreground meanwhile)
    focus.game_has_focus(w)
"""

from __future__ import annotations


def steal(w, title: str = "Untitled - Notepad", cls: str = "Notepad", image: str = "notepad.exe"):
    """A window of another program in front with the foreground; returns it."""
    return w.desktop.add_window(title, cls, image=image, front=True, foreground=True)


def give_back(w) -> None:
    """The game's window back in front with the foreground, as when the user clicks it."""
    d = w.desktop
    with w.lock:
        if d.game.hwnd in d.order:
            d.order.remove(d.game.hwnd)
            d.order.insert(0, d.game.hwnd)
        d.set_foreground(d.game)


def lock(w) -> None:
    w.desktop.lock()


def unlock(w) -> None:
    w.desktop.unlock()


def game_has_focus(w) -> bool:
    d = w.desktop
    with w.lock:
        return d.foreground == d.game.hwnd
