"""The alarm tones the system plays through Windows' Beep.

    from practice_world import alarms
    alarms.beeps(w)                    # [(1200, 180), (900, 180), ...] in the order played
    alarms.wait_beeps(w, 4)            # until at least four tones were played

Importing this module adds the desktop request `beep` (frequency in Hz, length in ms), the
stand-in platform's Beep. It answers at once (the real call blocks for the tone's length, which
would hold the world's lock) and records the tone in `w.desktop.beeps`.
"""

from __future__ import annotations

from . import desktop as _desktop


@_desktop._command("beep")
def _beep(d, ctx, args):
    tone = (int(args[0]), int(args[1]))
    if not hasattr(d, "beeps"):
        d.beeps = []
    d.beeps.append(tone)
    return "1"


def beeps(w) -> list[tuple[int, int]]:
    with w.lock:
        return list(getattr(w.desktop, "beeps", []))


def wait_beeps(w, count: int, timeout: float = 5.0) -> bool:
    return w.wait_until(lambda: len(beeps(w)) >= count, timeout)
