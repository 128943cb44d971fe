"""corvel.shared_state from Python: the very C++ locks and events, waits without the GIL, the menu pause."""
import os
import subprocess
import sys
import threading
import time

import pytest

import corvel
from corvel import shared_state as ss


@pytest.fixture(autouse=True)
def fresh_run():
    ss.reset_run_state()
    yield
    ss.reset_run_state()


def run_in_thread(fn):
    out = {}

    def body():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            out["error"] = e

    t = threading.Thread(target=body)
    t.start()
    return t, out


def test_locks_are_the_cpp_objects_and_the_package_exports_two():
    assert corvel.info_lock is ss.info_lock
    assert corvel.query_lock is ss.query_lock
    for name in ("info_lock", "query_lock", "bag_lock", "typing_exclusive"):
        lock = getattr(ss, name)
        with lock:
            assert ss._cpp_locked(name)  # the C++ side sees Python's hold
            assert lock.locked()
        assert not ss._cpp_locked(name)
        assert not lock.locked()


def test_context_manager_releases_on_error():
    with pytest.raises(KeyError):
        with ss.info_lock:
            raise KeyError("x")
    assert not ss.info_lock.locked()


def test_plain_locks_are_not_reentrant():
    for lock in (ss.info_lock, ss.typing_exclusive):
        assert lock.acquire()
        try:
            assert lock.acquire(timeout=0.02) is False
            assert lock.acquire(False) is False
            with pytest.raises(ValueError):
                lock.acquire(False, 1)
        finally:
            lock.release()
        with pytest.raises(RuntimeError):
            lock.release()


def test_reentrant_locks_count_and_block_other_threads():
    for lock in (ss.query_lock, ss.bag_lock):
        with lock:
            with lock:
                t, out = run_in_thread(lambda: lock.acquire(timeout=0.02))
                t.join()
                assert out["value"] is False
            assert lock.locked() and lock._is_owned()
        assert not lock.locked()
        t, out = run_in_thread(lock.release)
        t.join()
        assert isinstance(out["error"], RuntimeError)


@pytest.mark.parametrize("name", ["info_lock", "query_lock"])
def test_waiting_on_a_lock_releases_the_interpreter_lock(name):
    lock = getattr(ss, name)
    got, done = threading.Event(), threading.Event()
    result = {}

    def waiter():
        result["value"] = lock.acquire(timeout=3.0)
        got.set()
        done.wait(5)
        if result["value"]:
            lock.release()

    lock.acquire()
    started = time.monotonic()
    t = threading.Thread(target=waiter)
    t.start()
    # This thread only gets to run while the other one waits if that wait let the GIL go.
    time.sleep(0.05)
    lock.release()
    assert got.wait(5)
    try:
        assert result["value"] is True
        assert time.monotonic() - started < 2.0
        # The waiter holds it now: the C++ side and other threads see it taken.
        assert ss._cpp_locked(name)
        t2, out2 = run_in_thread(lambda: lock.acquire(blocking=False))
        t2.join()
        assert out2["value"] is False
    finally:
        done.set()
        t.join()
    assert not lock.locked()


def test_event_wait_releases_the_interpreter_lock():
    ev = ss.game_disconnected
    ev.clear()
    t, out = run_in_thread(lambda: ev.wait(3.0))
    time.sleep(0.05)
    ev.set()
    t.join()
    assert out["value"] is True
    assert ev.is_set()
    ev.clear()
    assert ev.wait(0) is False
    assert ev.wait(-1) is False  # as threading.Event: a negative time-out only tests


def test_menu_pause_nested_and_across_threads():
    with ss.background_paused():
        with ss.background_paused():
            assert ss._pause_depth == 2
            assert ss._pause_threads == {threading.get_ident(): 2}
            t, out = run_in_thread(lambda: ss.release_my_background_pause())
            t.join()
            assert out["value"] == 0
        assert ss.pause_background.is_set()
    assert not ss.pause_background.is_set()
    assert ss.seconds_since_menu_flow() >= 0.0

    # A parked thread hands its shares back and takes them again.
    with ss.background_paused(), ss.background_paused():
        g = ss.background_pause_released()
        assert g._mine is None
        with g:
            assert g._mine == 2
            assert not ss.pause_background.is_set()
        assert ss._pause_depth == 2


def test_paused_background_keeps_name_and_passes_results_and_errors():
    @ss.paused_background
    def flow(a, *, b):
        """Drive a menu."""
        if b is None:
            raise LookupError("no menu")
        return a + b, ss.pause_background.is_set()

    assert flow.__name__ == "flow"
    assert flow.__doc__ == "Drive a menu."
    assert flow(1, b=2) == (3, True)
    assert not ss.pause_background.is_set()
    with pytest.raises(LookupError):
        flow(1, b=None)
    assert ss._pause_depth == 0


def test_guard_end_lets_system_exit_through():
    with pytest.raises(SystemExit):
        with ss.background_paused():
            raise SystemExit("Script aborted by user.")
    assert not ss.pause_background.is_set()


def test_login_walk_is_mine():
    ss.login_thread_ident = threading.get_ident()
    assert ss.login_thread_ident == threading.get_ident()
    assert not ss.login_walk_is_mine()
    ss.login_in_progress.set()
    assert ss.login_walk_is_mine()
    t, out = run_in_thread(ss.login_walk_is_mine)
    t.join()
    assert out["value"] is False
    ss.login_thread_ident = None
    assert ss.login_thread_ident is None
    assert not ss.login_walk_is_mine()


def test_reset_run_state_events():
    ss.game_disconnected.set()
    ss.login_in_progress.set()
    ss.suppress_focus_pause.clear()
    ss.reset_run_state()
    assert not ss.game_disconnected.is_set()
    assert not ss.login_in_progress.is_set()
    assert ss.suppress_focus_pause.is_set()


def test_state_at_load():
    code = (
        "from corvel import shared_state as ss\n"
        "print(ss.seconds_since_menu_flow(), ss.suppress_focus_pause.is_set(), ss.game_disconnected.is_set(),"
        " ss.login_in_progress.is_set(), ss.pause_background.is_set(), ss.login_thread_ident)\n"
        "ss.reset_run_state(); ss.release_my_background_pause(); ss.restore_background_pause(0)\n"
        "print(ss.seconds_since_menu_flow())\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["None True False False False None", "None"]
