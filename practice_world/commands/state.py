"""State reads: the entity snapshot, who is logged in, map number, walls. The memory reads of HP and
position (`playerhp`, `playerpos`) belong to the speech_game area, which can make them disagree."""

from __future__ import annotations

from .. import protocol
from ..protocol import records
from ..areas import Fail, Refuse, command
from . import spawns


@command("mobsnap")
def mobsnap(ctx, args):
    ctx.need_player()
    p = ctx.state.player
    recs = [("SELF", p.wx, p.wy)]
    # Corpses (HP 0) are in the client's table too; the reader drops them. The client holds only
    # what stands on its map within its view.
    # A scan may leave out a live monster now and then (spawns.scan_misses), as the client's table does.
    missed = spawns.scan_misses(ctx.state)
    recs += [("E", e.id, e.kind, e.hp, e.wx, e.wy, e.name) for e in ctx.state.in_view() if e.id not in missed]
    return records(*recs)


@command("whoami")
def whoami(ctx, args):
    ctx.need_player()
    p = ctx.state.player
    return records((p.id, p.name))


@command("dumpobj", nargs=1)
def dumpobj(ctx, args):
    """Field dump of a client object; "n" is the game object, whose `j` is the map number."""
    ctx.need_window()
    if args[0] != "n":
        raise Fail(f"no such object: {args[0]}")
    s, p = ctx.state, ctx.state.player
    lines = [
        "n = bx@5e2de80c",
        f"  String a = {s.map_name}",
        f"  int b = {p.id if s.in_world else 0}",
        f"  int c = {p.hp}",
        f"  int d = {p.max_hp}",
    ]
    if s.map_id is not None:
        lines.append(f"  int j = {s.map_id}")
    lines += [
        f"  int k = {p.wx}",
        f"  int l = {p.wy}",
        f"  boolean m = {'true' if s.in_world else 'false'}",
        f"  java.util.ArrayList o = size {len(s.in_view())}",
    ]
    return "\n".join(lines)


@command("collmap")
def collmap(ctx, args):
    """The client's blocked tiles of the current map, one record per row of spans."""
    ctx.need_window()
    s = ctx.state
    if s.map_id is None:
        raise Refuse(protocol.NOMAP)
    rows: dict[int, list[int]] = {}
    for x, y in s.walls:
        rows.setdefault(y, []).append(x)
    recs = [("COLLMAP", "1" if s.objects_readable else "0")]
    for y in sorted(rows):
        recs.append((y, ",".join(_spans(sorted(rows[y])))))
    return records(*recs)


def _spans(xs: list[int]) -> list[str]:
    out, start, prev = [], xs[0], xs[0]
    for x in xs[1:] + [None]:
        if x is not None and x == prev + 1:
            prev = x
            continue
        out.append(str(start) if start == prev else f"{start}-{prev}")
        if x is not None:
            start = prev = x
    return out
