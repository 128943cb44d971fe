"""farm_patrol against the practice world over loopback TCP, each run in a fresh process: off the
farm map with no way back it speaks the stop text, stops the bot and ends the script with
SystemExit; a restock step that raises an ordinary error is reported and the farming goes on, and
one that raises SystemExit ends the call with it."""

from __future__ import annotations

import pytest

from practice_world import run_control as rc
from run_flows import START_AND_LOCATE, WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]

# Starts a run and waits until the character's tile and map are known.
PRELUDE = START_AND_LOCATE + """print("on", corvel.current_map(), corvel.current_position())
"""


@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world)


def run(run_py, root, code):
    return run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + PRELUDE + code, root=root, timeout=90)


STOP_TEXT = "Off the map with no progress for 0.1 minutes -- stopping bot."


def test_off_the_map_with_no_progress_it_stops_the_bot(run_py, root, world):
    r = run(run_py, root, """
try:
    corvel.farm_patrol("Nowhere Vale", watchdog_min=0.1)
    print("returned")
except SystemExit as e:
    print("exit:", e)
try:
    corvel.check_abort()
except SystemExit as e:
    print("after:", e)
""")
    assert "exit: " + STOP_TEXT in r.stdout
    assert "returned" not in r.stdout
    # The bot was stopped, not just the call, and the run's end names why: the bot stopped it, not the user.
    assert "after: The bot stopped the run: " + STOP_TEXT in r.stdout
    words = rc.spoken(world)
    assert STOP_TEXT in words
    assert "Bot stopped." in words[words.index(STOP_TEXT) + 1:]


@pytest.mark.time_scale(1)   # its script times the restocks in real time
def test_a_crashing_restock_is_reported_and_its_exit_ends_the_call(run_py, root, world):
    r = run(run_py, root, """
calls = []
def restock():
    calls.append(time.monotonic())
    if len(calls) == 1:
        raise ValueError("the shelf is empty")
    raise SystemExit("restock says stop")
here = corvel.current_position()
try:
    corvel.farm_patrol(corvel.current_map(), on_restock=restock, patrol_points=[here])
    print("returned")
except SystemExit as e:
    print("exit:", e)
print("restocks", len(calls), "apart", calls[1] - calls[0] >= 5.0)
""")
    out = r.stdout
    assert "exit: restock says stop" in out
    assert "restocks 2 apart True" in out  # the farming went on to the next due restock
    crash = out.index("[restock]  the restock trip CRASHED \u2014 carrying on farming without it:")
    assert "ValueError: the shelf is empty" in out[crash:]
    assert "The restock crashed. I will keep farming." in rc.spoken(world)
    assert STOP_TEXT not in rc.spoken(world)


def test_a_camp_of_an_unknown_kind_fails_at_the_camp_entry(run_py, root, world):
    r = run(run_py, root, """
try:
    corvel.farm_patrol("Nowhere Vale", camp=3.5, watchdog_min=0.1)
except TypeError as e:
    print("refused:", e)
print("recording:", corvel.wall_recorder._enabled)
""")
    assert "refused: " in r.stdout and "not 3.5" in r.stdout
    # The set-up ran up to the camp entry: the steps before it took effect.
    assert "recording: True" in r.stdout


# A script callable that raises what is no Exception: the call ends with that very exception, and no
# guard mistakes it for a failure of the step. Should a guard swallow it, stop_when ends the call
# instead, a moment later.
@pytest.mark.parametrize("where, kind", [
    ("on_restock", "KeyboardInterrupt"),
    ("stop_when", "KeyboardInterrupt"),
    ("on_restock", "GeneratorExit"),
    ("stop_when", "GeneratorExit"),
])
def test_an_interrupt_inside_a_script_callable_ends_the_call_as_itself(run_py, root, world, where, kind):
    r = run(run_py, root, f"""
raised = []
started = time.monotonic()
def boom():
    if not raised:
        raised.append({kind}("from the script"))
        raise raised[0]
    return False
def restock():
    if {where!r} == "on_restock":
        boom()
def stop_when():
    if {where!r} == "stop_when":
        boom()
    return bool(raised) and time.monotonic() - started > 3.0
here = corvel.current_position()
try:
    corvel.farm_patrol(corvel.current_map(), on_restock=restock, stop_when=stop_when, patrol_points=[here])
    print("returned")
except BaseException as e:
    print("ended by", type(e).__name__, e is raised[0])
""")
    assert f"ended by {kind} True" in r.stdout, r.stdout
    assert "returned" not in r.stdout
    assert "The restock crashed. I will keep farming." not in rc.spoken(world)
    assert "CRASHED" not in r.stdout
