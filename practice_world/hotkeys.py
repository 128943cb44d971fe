"""The user's fingers on the stand-in desktop: key combinations held and let go, as the system's
hotkey listener sees them through GetAsyncKeyState.

    from practice_world import hotkeys as hk
    hk.press(w, "ctrl+f9")             # Left Ctrl and F9 go down (Ctrl also reads as 17)
    hk.wait_polled(w, "f9")            # the listener has seen the press (asked twice, or waits on)
    hk.release(w, "f9")                # F9 up, Ctrl still held
    hk.release(w)                      # every key up
    hk.held(w)                         # the physical keys down now (side-specific codes)

Names are those of a hotkey setting: "ctrl", "alt", "shift" and "win" press the left-hand key;
"lctrl", "rctrl", ... a side; anything else a key of the key-name table below (or a decimal code).
As on Windows, the side-independent codes 16, 17 and 18 read as down while either side is down.
"""

from __future__ import annotations

import string
import time

SIDES = {16: (160, 161), 17: (162, 163), 18: (164, 165)}
_MODIFIERS = {
    "ctrl": 162, "lctrl": 162, "rctrl": 163, "alt": 164, "lalt": 164, "ralt": 165,
    "shift": 160, "lshift": 160, "rshift": 161, "win": 91, "lwin": 91, "rwin": 92,
}
_NAMED = {
    "enter": 13, "esc": 27, "space": 32, "tab": 9, "backspace": 8, "delete": 46, "insert": 45,
    "home": 36, "end": 35, "pageup": 33, "pagedown": 34, "up": 38, "down": 40, "left": 37, "right": 39,
}


def code(name: str) -> int:
    """The physical key a name presses."""
    n = name.strip().lower()
    if n.isdigit() and len(n) > 1:
        return int(n)
    if n in _MODIFIERS:
        return _MODIFIERS[n]
    if n in _NAMED:
        return _NAMED[n]
    if len(n) == 1 and n in string.ascii_lowercase + string.digits:
        return ord(n.upper())
    if n.startswith("f") and n[1:].isdigit() and 1 <= int(n[1:]) <= 12:
        return 111 + int(n[1:])
    if n.startswith("numpad") and n[6:].isdigit():
        return 96 + int(n[6:])
    raise ValueError(f"no such key: {name!r}")


def _codes(combo: str) -> list[int]:
    return [code(p) for p in combo.split("+") if p.strip()]


def _publish(d) -> None:
    # What GetAsyncKeyState answers: the held keys plus each sideless code with a side down.
    held = d.hotkeys_held
    d.set_physical_keys(set(held) | {c for c, sides in SIDES.items() if held & set(sides)})


def _held_set(d) -> set[int]:
    if not hasattr(d, "hotkeys_held"):
        d.hotkeys_held = set()
    return d.hotkeys_held


def press(w, combo: str) -> None:
    """Holds down every key of the combination (those already down stay down)."""
    with w.lock:
        d = w.desktop
        _held_set(d).update(_codes(combo))
        _publish(d)


def release(w, combo: str | None = None) -> None:
    """Lets go of the keys of the combination, or of every key."""
    with w.lock:
        d = w.desktop
        held = _held_set(d)
        if combo is None:
            held.clear()
        else:
            held.difference_update(_codes(combo))
        _publish(d)


def held(w) -> set[int]:
    with w.lock:
        return set(_held_set(w.desktop))


def polls(w, key: str | int) -> int:
    """How many times the system has asked for the state of this key, alone or in a batch (as it
    asks: sideless codes for "ctrl", "alt" and "shift")."""
    vk = str(key if isinstance(key, int) else _asked_code(key))
    single = sum(1 for a in w.desktop.requests_for("asynckey") if a and a[0] == vk)
    waits = sum(a[1::2].count(vk) for a in w.desktop.requests_for("keywait"))
    return single + waits + sum(a.count(vk) for a in w.desktop.requests_for("asynckeys"))


def _waits_on_the_keys_now(w, key: str | int) -> bool:
    """Whether the system waits for a change of this key having seen the keys as they are now (a
    listener that waits instead of polling asks nothing more until a key changes). A change answers
    every wait it concerns at once, so a wait still held back has seen the keys as they are."""
    vk = key if isinstance(key, int) else _asked_code(key)
    with w.lock:
        return any(vk in kw.codes for kw in w.desktop.key_waits)


def _asked_code(name: str) -> int:
    n = name.strip().lower()
    return {"ctrl": 17, "alt": 18, "shift": 16}.get(n) or code(n)


def wait_polled(w, key: str | int, times: int = 2, timeout: float = 5.0) -> bool:
    """Waits until the system has asked for the key `times` more times from now on, or waits for
    its next change having seen it as it is now."""
    start = polls(w, key)
    deadline = time.monotonic() + timeout
    while polls(w, key) < start + times and not _waits_on_the_keys_now(w, key):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True
