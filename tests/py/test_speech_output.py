"""Speech to the user through the screen reader, against the practice world's desktop: a reader the
system could not reach for a few seconds speaks again with the next text; one failed call never mutes
the rest of the run."""

from __future__ import annotations

import os
import threading

from desktop_fixtures import wait_until
from run_flows import run_root

pytest_plugins = ["practice_fixtures"]

SCRIPT = """
import pathlib, time
import corvel

def wait_for(path):
    deadline = time.monotonic() + 30
    while not pathlib.Path(path).exists() and time.monotonic() < deadline:
        time.sleep(0.02)

corvel.speak("Farming started.")
wait_for({away!r})
corvel.speak("Warning. You died.")
pathlib.Path({said!r}).touch()
wait_for({back!r})
time.sleep(0.3)   # past the desktop channel's pause between connection attempts
corvel.speak("Respawned. Back to farming.")
print("missing", corvel._nvda_dll_missing)
"""


def test_a_text_after_a_desktop_outage_is_spoken_again(run_py, tmp_path, world):
    root = run_root(tmp_path, world)
    away, said, back = (str(tmp_path / n) for n in ("away", "said", "back"))

    def outage():
        if not wait_until(lambda: "Farming started." in world.desktop.spoken, 30.0):
            return
        world.desktop.reachable = False      # the desktop and its screen reader go away
        open(away, "w").close()
        wait_until(lambda: os.path.exists(said), 30.0)
        world.desktop.reachable = True
        open(back, "w").close()

    helper = threading.Thread(target=outage, daemon=True)
    helper.start()
    try:
        r = run_py.ok(SCRIPT.format(away=away, said=said, back=back), root=root)
    finally:
        world.desktop.reachable = True
        helper.join(5.0)
    spoken = list(world.desktop.spoken)
    assert "Farming started." in spoken
    assert "Warning. You died." not in spoken, "the reader was away for that one"
    assert "[speak] Warning. You died." in r.stdout, "it reached the console instead"
    assert spoken[-1] == "Respawned. Back to farming.", "the next text reaches the reader again"
    assert "CANNOT SPEAK" not in r.stdout
    assert "missing False" in r.stdout


FIRST_CALL_SCRIPT = """
import pathlib, time
import corvel

def wait_for(path):
    deadline = time.monotonic() + 30
    while not pathlib.Path(path).exists() and time.monotonic() < deadline:
        time.sleep(0.02)

corvel.speak("Farming started.")
print("missing after the first", corvel._nvda_dll_missing)
pathlib.Path({said!r}).touch()
wait_for({back!r})
time.sleep(0.3)   # past the desktop channel's pause between connection attempts
corvel.speak("Warning. You died.")
print("missing", corvel._nvda_dll_missing)
"""


def test_a_reader_away_at_the_very_first_text_speaks_the_next_one(run_py, tmp_path, world):
    """The first text of the process fails too: the next one tries the reader again."""
    root = run_root(tmp_path, world)
    said, back = (str(tmp_path / n) for n in ("said", "back"))

    def outage_ends():
        wait_until(lambda: os.path.exists(said), 30.0)
        world.desktop.reachable = True
        open(back, "w").close()

    world.desktop.reachable = False          # away before the run's first text
    helper = threading.Thread(target=outage_ends, daemon=True)
    helper.start()
    try:
        r = run_py.ok(FIRST_CALL_SCRIPT.format(said=said, back=back), root=root)
    finally:
        world.desktop.reachable = True
        helper.join(5.0)
    spoken = list(world.desktop.spoken)
    assert "Farming started." not in spoken, "the reader was away for that one"
    assert "[speak] Farming started." in r.stdout, "it reached the console instead"
    assert spoken and spoken[-1] == "Warning. You died.", "the next text reaches the reader again"
    assert "missing False" in r.stdout
