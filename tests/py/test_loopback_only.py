"""The engine's internet probe stays on this computer in every test, in the test process and in the
scripts it starts."""

import ast

from corvel import process


def _local(probes):
    return bool(probes) and all(host == "127.0.0.1" for host, _ in probes)


def test_the_internet_probe_points_at_a_local_listener():
    assert _local(process._NET_PROBES), process._NET_PROBES
    process._reset_net_cache()
    assert process.host_internet_up(0.0)


def test_a_script_the_tests_start_probes_this_computer_too(run_py, bot_root):
    r = run_py.ok("from corvel import process; print(repr(list(process._NET_PROBES)))", root=bot_root)
    assert _local(ast.literal_eval(r.stdout.strip().splitlines()[-1])), r.stdout
