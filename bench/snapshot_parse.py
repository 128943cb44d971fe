"""Parsing a 500-record entity snapshot in Python with str.split, next to the C++ parser.

    /usr/bin/python3 bench/snapshot_parse.py [--cpp build/bench/bench_agentlink]

Builds the same payload as bench_agentlink.cpp, times a plain Python parse of it (the reader's
rules: SELF head, E records, chests by name, HP 0 left out) with timeit, and, given the C++
benchmark program, runs its BM_SnapshotParse500 in the same run, alternating the two sides for a
few rounds (the machine's load changes under both alike), and prints the median speed-up.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import timeit

RS, FS = "\x01", "\x02"


def payload(records: int = 500) -> str:
    parts = [FS.join(("SELF", "152000", "98000"))]
    for i in range(records):
        kind = 3 if i % 4 == 3 else 8
        name = "Iron Chest" if i % 25 == 0 else f"Forest Wolf {i}"
        hp = 0 if i % 50 == 7 else 1000 + i * 7
        parts.append(FS.join(("E", str(70000 + i), str(kind), str(hp), str(120000 + i * 131),
                              str(98000 - i * 77), name)))
    return RS.join(parts)


def parse(s: str):
    if not s or s in ("BUSY", "NOWIN"):
        return None
    recs = s.split(RS)
    head = recs[0].split(FS)
    if len(head) < 3 or head[0] != "SELF":
        return None
    try:
        me = (int(head[1]), int(head[2]))
    except ValueError:
        return None
    mobs, chests, others = [], [], []
    for rec in recs[1:]:
        f = rec.split(FS)
        if len(f) < 7 or f[0] != "E":
            continue
        try:
            eid, kind, hp, wx, wy = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5])
        except ValueError:
            continue
        name = f[6]
        if hp == 0:
            continue
        if "chest" in name.lower():
            chests.append({"id": eid, "wx": wx, "wy": wy, "name": name, "f": kind})
        elif kind == 8:
            mobs.append({"id": eid, "hp": hp, "wx": wx, "wy": wy, "name": name})
        else:
            others.append({"id": eid, "f": kind, "hp": hp, "wx": wx, "wy": wy, "name": name})
    return {"self": me, "mobs": mobs, "chests": chests, "others": others}


def python_us(number: int = 1000, repeat: int = 5) -> float:
    s = payload()
    assert parse(s) is not None
    best = min(timeit.repeat(lambda: parse(s), number=number, repeat=repeat))
    return best / number * 1e6


def cpp_us(program: str) -> float:
    out = subprocess.run([program, "--benchmark_filter=BM_SnapshotParse500", "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            return b["real_time"] * scale
    raise SystemExit("no median in the benchmark output")


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpp", help="the bench_agentlink program, to run the C++ side in the same run")
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    if not args.cpp:
        print(f"python split parse, 500 records: {python_us():.1f} us")
        return
    rows = []
    for _ in range(args.rounds):
        py, cpp = python_us(), cpp_us(args.cpp)
        rows.append((py / cpp, py, cpp))
        print(f"python {py:7.1f} us   C++ {cpp:6.2f} us   speed-up {py / cpp:5.1f}x")
    rows.sort()
    ratio, py, cpp = rows[len(rows) // 2]
    print(f"median round: python {py:.1f} us, C++ {cpp:.2f} us, speed-up {ratio:.1f}x")


if __name__ == "__main__":
    main()
