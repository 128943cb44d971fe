"""The benchmark programs leave the temporary directory as they found it."""

import os
import subprocess
from pathlib import Path

import pytest

import corvel

BENCH = Path(corvel.__file__).resolve().parent.parent / "bench"

# One short benchmark of each program that makes scratch files of its own.
PROGRAMS = [
    ("bench_agentlink", "BM_CallRoundTrip"),
    ("bench_logger", "BM_LogEveryFolded"),
    ("bench_spawn_clock", ""),
    ("bench_npc_atlas", ""),
    ("bench_procs", ""),
]


@pytest.mark.parametrize("program, only", PROGRAMS)
def test_a_benchmark_program_leaves_nothing_in_the_temporary_directory(tmp_path, program, only):
    exe = BENCH / program
    if not exe.exists():
        pytest.skip(f"{program} is not built here")
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = dict(os.environ, TMPDIR=str(tmp))
    env.pop("CORVEL_ROOT", None)
    args = [str(exe), "--benchmark_min_time=0.001"]
    if only:
        args.append(f"--benchmark_filter={only}")
    out = subprocess.run(args, env=env, capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert out.returncode == 0, out.stderr[-2000:]
    assert sorted(p.name for p in tmp.iterdir()) == []
