"""The run statistics as scripts reach them (corvel.stats).

The item-row handler that the package registers at import turns the game's item rows, heard over
the agent link, into the run's earnings. The
script-facing notes truth-test their flags and keep reasons in their text form, and `_S` shows the
record as a map whose optional entries appear with their first write.
"""

from __future__ import annotations

import json
import threading

import pytest

from corvel import stats
from run_flows import WHOLE_LINE_PRINT, run_root

ROWS = ["1,125 Gold Coin", "3 Arnebia", "80 Large Red Potion", "2 Gold Coins", "1 Arnebia", "990 gold coin"]
LAST = "That is all for now."


@pytest.fixture
def fresh_record():
    stats._reset()
    yield
    stats._reset()


def test_item_rows_from_the_game_become_the_runs_earnings(run_py, world, tmp_path):
    root = run_root(tmp_path, world)
    child = WHOLE_LINE_PRINT + f"""
import json, time, corvel
from corvel import agentlink, speech, stats
before = stats._S          # a fresh process: no record yet
stats._reset()
assert agentlink.start()
while not any(u.text == {LAST!r} for u in speech.utterances_since(0.0)):
    time.sleep(0.01)
s = stats._S
print("RESULT " + json.dumps({{"before": before, "gold": s.get("gold"), "drops": s.get("drops"),
                              "unknown": s.get("unknown_items"), "summary": stats.value_summary()}}))
"""
    result = {}
    runner = threading.Thread(target=lambda: result.update(r=run_py.ok(child, root=root, timeout=30)))
    runner.start()
    assert world.wait_push_clients(1, 10.0)
    for row in ROWS:
        world.push_speech(row)
    world.push_speech(LAST)
    runner.join(30)
    out = result["r"].stdout
    got = json.loads(next(line for line in out.splitlines() if line.startswith("RESULT "))[len("RESULT "):])
    assert got == {
        "before": {},
        "gold": 2115,
        "drops": {"arnebia": 2},
        "unknown": {"gold coins": 1},
        "summary": "2115 gold | 2 drops (arnebia x2)",
    }


def test_flags_are_truth_tested_and_reasons_kept_in_their_text_form(fresh_record):
    stats.note_paused("yes")
    stats.note_restock_trip(0)
    stats.note_kill(gone=[1])
    stats.set_result(42)
    stats.add_result_note(("ride", "home"))
    stats.add_result_note(("ride", "home"))
    s = stats._S
    assert s["_pause_started"] is not None and s["_restock_started"] is None
    assert (s["gone"], s["kills"]) == (1, 0)
    assert s["result"] == "42"
    assert s["result_notes"] == ["('ride', 'home')"]
    assert stats.kill_count() == 0 and stats.last_kill_age() == float("inf")
    assert stats.classify_item_row() == "unknown" and stats.classify_item_row(" Plasma ") == "consumable"


def test_the_record_map_shows_optional_entries_only_once_written(fresh_record):
    s = stats._S
    assert "gold" not in s and "drops" not in s and "unknown_items" not in s and "result_notes" not in s
    assert s["kill_times"] == [] and s["last_kill"] == 0.0 and s["result"] == ""
    stats.note_kill()
    stats.note_gold(-5)
    s = stats._S
    assert s["gold"] == 0 and s["kill_times"] == [s["last_kill"]] and s["last_kill"] >= s["run_start"]


@pytest.mark.parametrize("stop_first", [False, True])
def test_a_run_ends_with_one_final_line_whichever_of_stop_and_exit_comes_first(run_py, world, tmp_path, stop_first):
    root = run_root(tmp_path, world)
    r = run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + f"""
from corvel import stats
corvel.start()
stats.set_result("the script's stop condition was met")
if {stop_first!r}:
    corvel.stop()
""", root=root, timeout=60)
    out = r.stdout + r.stderr
    finals = [line for line in out.splitlines() if "[stats]" in line and "FINAL \u2014 up " in line]
    assert len(finals) == 1, out
    assert " | ended: the script's stop condition was met" in finals[0]


@pytest.mark.time_scale(1)   # samples the cycle in real time
def test_the_heartbeat_waits_a_cycle_and_a_quick_restart_leaves_one(run_py, world, tmp_path):
    root = run_root(tmp_path, world)
    r = run_py.ok(WHOLE_LINE_PRINT + """
import time
from corvel import _base, stats
stats.HEARTBEAT_SECS = 1
stats.start()
time.sleep(0.5)
print("half a cycle in")
stats.stop()
stats.start()
deadline = time.monotonic() + 10
while _base.thread_names().count("corvel-stats") != 1 and time.monotonic() < deadline:
    time.sleep(0.02)
print("heartbeats", _base.thread_names().count("corvel-stats"))
time.sleep(1.6)
print("after a cycle")
stats.stop()
""", root=root, timeout=60)
    out = r.stdout
    assert "heartbeats 1" in out, out
    lines = out.splitlines()
    half = lines.index("half a cycle in")
    after = lines.index("after a cycle")
    assert not [line for line in lines[:half] if "[stats]" in line and "up 0m" in line], out
    beats = [line for line in lines[half:after] if "[stats]" in line and "FINAL" not in line and "up 0m" in line]
    assert len(beats) == 1, out
