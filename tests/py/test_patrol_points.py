"""Pinned patrol points from a script, against the practice world over loopback TCP: numbers with a
fraction are cut toward zero, as int() does, and the farm loop runs on them."""

from __future__ import annotations

import pytest

from run_flows import START_AND_LOCATE, WHOLE_LINE_PRINT, run_root

pytest_plugins = ["practice_fixtures"]

PRELUDE = START_AND_LOCATE


@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world)


def test_fractional_pinned_points_are_truncated_and_farmed(run_py, root, world):
    r = run_py.ok(
        "import corvel\n" + WHOLE_LINE_PRINT + PRELUDE + """
def restock():
    raise SystemExit("restock says stop")
x, y = corvel.current_position()
try:
    corvel.farm_patrol(corvel.current_map(), on_restock=restock, patrol_points=[(x + 0.6, y + 0.2), [x + 0.9, y]])
    print("returned")
except SystemExit as e:
    print("exit:", e)
except Exception as e:
    print("refused:", e)
""",
        root=root,
        timeout=90,
    )
    # The points went through as tiles and the loop ran until its first restock ended the call.
    assert "refused:" not in r.stdout
    assert "exit: restock says stop" in r.stdout
