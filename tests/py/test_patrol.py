"""The patrol module at import: a path to the heat maps and nothing more."""

from __future__ import annotations


def test_import_creates_nothing_under_scripts_wall_and_starts_no_thread(bot_root, run_py):
    r = run_py.ok(
        """
        import os, threading
        def os_threads():
            return len(os.listdir("/proc/self/task"))
        before_py, before_os = threading.enumerate(), os_threads()
        import corvel
        assert threading.enumerate() == before_py, threading.enumerate()
        assert os_threads() == before_os, (before_os, os_threads())
        assert corvel._base.thread_names() == []
        print("ok")
        """,
        root=bot_root,
    )
    assert r.stdout == "ok\n"
    # Checked after the process ended, so the exit routines (the heat-map flush among them) have run.
    assert list((bot_root / "scripts").iterdir()) == []
