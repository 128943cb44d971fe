"""The example farm with a patrol watchdog time no farm can keep (patrol_watchdog_min = 0), as a user
who edits config.ini meets it: the value is said once at the start with the one the patrol uses, and
the farm farms instead of stopping at once. Judged from what reached the screen reader and the world's
kills."""

from __future__ import annotations

from death_fixtures import Farm, fresh_root, output, record, wait_until, world  # noqa: F401
from practice_world import run_control as rc

REVIEW = "patrol_watchdog_min 0 is below 0.5; the bot uses 20."
IDLE_STOP = "No kills or movement for "


def test_a_watchdog_time_of_zero_is_said_and_the_example_farms_on(tmp_path, world):  # noqa: F811
    root = fresh_root(tmp_path, world, patrol_watchdog_min="0")
    run = Farm(root, game_minutes=4.0)
    assert wait_until(lambda: len(record(world)["kills"]) >= 3, 150, run), (
        rc.spoken(world), output(run.wait()) if not run.running() else "")
    run.stop()
    r = run.wait()
    assert r.returncode == 0, output(r)
    spoken = rc.spoken(world)
    assert spoken.count(REVIEW) == 1, spoken
    assert not [s for s in spoken if s.startswith(IDLE_STOP)], spoken
