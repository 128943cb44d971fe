"""Routes as the planners hand them to scripts: a list of (x, y) tuples of plain ints, goal last, the
same tiles from the A* planner and the long-route planner on a serpentine of one-tile corridors; the
tuples of one route share one int object per coordinate (a script holds its last route while the next
one is planned, so a maze route's tens of thousands of corners must not each carry two ints of
their own)."""

from __future__ import annotations

import pytest

from corvel import navigation as nav

# A serpentine well above the small-int range: walls on every second column from x = 302, open at
# the bottom (y = 340) and the top (y = 300) in turn, inside a frame.
X0, X1, Y0, Y1 = 300, 360, 300, 340
START, GOAL = (301, 300), (359, 300)


def serpentine_walls():
    rects = []
    for i, x in enumerate(range(X0 + 2, X1, 2)):
        rects.append((x, x, Y0 + 1, Y1) if i % 2 else (x, x, Y0, Y1 - 1))
    rects += [(X0, X1, Y0 - 1, Y0 - 1), (X0, X1, Y1 + 1, Y1 + 1), (X0 - 1, X0 - 1, Y0 - 1, Y1 + 1),
              (X1 + 1, X1 + 1, Y0 - 1, Y1 + 1)]
    return rects


def serpentine_corners():
    corners, y = [], Y0
    for x in range(X0 + 1, X1 - 1, 2):  # along each corridor, then across the gap at its end
        y = Y1 if y == Y0 else Y0
        corners += [(x, y), (x + 2, y)]
    return corners + [GOAL]


@pytest.fixture
def serpentine():
    saved = [tuple(r) for r in nav._walls]
    nav._walls.clear()
    nav._walls.extend(serpentine_walls())
    try:
        yield
    finally:
        nav._walls.clear()
        nav._walls.extend(saved)


@pytest.mark.parametrize("plan", [
    pytest.param(lambda: nav._find_path(*START, *GOAL), id="A*"),
    pytest.param(lambda: nav.plan_long_route(*GOAL, *START, 100_000), id="long route"),
])
def test_a_route_is_a_list_of_int_tuples_that_share_one_int_per_coordinate(serpentine, plan):
    route = plan()
    assert route == serpentine_corners()
    assert type(route) is list and all(type(t) is tuple and len(t) == 2 for t in route)
    assert all(type(v) is int for t in route for v in t)
    by_value: dict[int, set[int]] = {}
    for t in route:
        for v in t:
            by_value.setdefault(v, set()).add(id(v))
    assert len(by_value[Y1]) == 1 and len(by_value[X0 + 3]) == 1
    assert all(len(ids) == 1 for ids in by_value.values())


def test_a_plan_to_the_start_itself_is_an_empty_list(serpentine):
    assert nav._find_path(*START, *START) == []
    assert nav.plan_long_route(*START, *START, 100_000) == []
