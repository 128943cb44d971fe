"""The binding's runtime: import rules, error crossing, Python calls from C++ threads, console sink."""

from __future__ import annotations

import io
import os
import subprocess
import sys
import textwrap

import pytest

import corvel
from corvel import _base


def run_python(code: str, **env_vars: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, **env_vars)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=60,
        env=env,
    )


# --- import ---------------------------------------------------------------------------------------


def test_import_starts_no_thread():
    r = run_python(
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
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout == "ok\n"


def test_submodules_import_every_way():
    r = run_python(
        """
        import sys
        import corvel._base
        from corvel import _base
        import corvel
        assert _base is corvel._base is sys.modules["corvel._base"]
        assert _base.__name__ == "corvel._base"
        try:
            import corvel.no_such_module
        except ModuleNotFoundError:
            print("ok")
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout == "ok\n"


def test_config_submodule_imports_by_name():
    if not hasattr(corvel, "config"):
        pytest.skip("corvel.config is not bound yet")
    r = run_python("import corvel.config, sys; print(sys.modules['corvel.config'] is corvel.config)")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "True\n"


def test_monotonic_starts_high_and_never_goes_back():
    a = _base.monotonic()
    b = _base.monotonic()
    assert a >= 1_000_000.0
    assert b >= a


# --- C++ errors in Python ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kind, message, expected_type, expected_str",
    [
        ("ValueError", "bad value", ValueError, "bad value"),
        ("TypeError", "wrong type", TypeError, "wrong type"),
        ("KeyError", "hp", KeyError, "'hp'"),
        ("OSError", "disk full", OSError, "disk full"),
        ("RuntimeError", "broken", RuntimeError, "broken"),
        ("ZeroDivisionError", "division by zero", ZeroDivisionError, "division by zero"),
        ("NotAPythonError", "odd", RuntimeError, "NotAPythonError: odd"),
        ("std::runtime_error", "plain", RuntimeError, "plain"),
    ],
)
def test_cpp_errors_become_the_builtin_of_their_kind(kind, message, expected_type, expected_str):
    with pytest.raises(expected_type) as info:
        _base.raise_cpp(kind, message)
    assert type(info.value) is expected_type
    assert str(info.value) == expected_str


@pytest.mark.parametrize(
    "message, code, expected_code",
    [("Script aborted by user.", 1, "Script aborted by user."), ("", 3, 3), ("", 0, 0)],
)
def test_script_exit_becomes_system_exit(message, code, expected_code):
    with pytest.raises(SystemExit) as info:
        _base.raise_cpp("ScriptExit", message, code)
    assert info.value.code == expected_code


@pytest.mark.parametrize(
    "message, start, end, reason",
    [
        ("'utf-8' codec can't decode byte 0xff in position 2: invalid start byte", 2, 3, "invalid start byte"),
        ("'utf-8' codec can't decode bytes in position 4-5: unexpected end of data", 4, 6, "unexpected end of data"),
    ],
)
def test_unicode_decode_error_is_a_real_one(message, start, end, reason):
    with pytest.raises(UnicodeDecodeError) as info:
        _base.raise_cpp("UnicodeDecodeError", message)
    e = info.value
    assert isinstance(e, ValueError)
    assert str(e) == message
    assert (e.encoding, e.start, e.end, e.reason) == ("utf-8", start, end, reason)


def test_unparsable_unicode_decode_error_is_still_a_value_error():
    with pytest.raises(ValueError, match="^garbled$"):
        _base.raise_cpp("UnicodeDecodeError", "garbled")


# --- Python errors through C++ ----------------------------------------------------------------------


class FarmError(Exception):
    pass


def test_python_error_crossing_cpp_is_the_very_same_object():
    original = FarmError("the bag is full")

    def fail(_):
        raise original

    with pytest.raises(FarmError) as info:
        _base.call_through_cpp(fail, None)
    assert info.value is original
    assert info.traceback[-1].name == "fail"


@pytest.mark.parametrize("code", [None, 4, "Script aborted by user."])
def test_system_exit_crosses_cpp_and_back(code):
    def leave(_):
        raise SystemExit(code)

    with pytest.raises(SystemExit) as info:
        _base.call_through_cpp(leave, None)
    expected = 0 if code is None else code
    assert info.value.code == expected


def test_call_through_cpp_returns_the_value():
    marker = object()
    assert _base.call_through_cpp(lambda x: x, marker) is marker


def _raise_value_error(arg):
    raise ValueError("bad " + arg)


@pytest.mark.parametrize(
    "fn, expected",
    [
        (lambda s: s.upper(), ("ok", "HP")),
        (_raise_value_error, ("ValueError", "ValueError('bad hp')")),
        (lambda s: {}[s], ("KeyError", "KeyError('hp')")),
        (lambda s: sys.exit("Script aborted by user."), ("ScriptExit", "Script aborted by user.|1")),
        (lambda s: sys.exit(4), ("ScriptExit", "|4")),
        (lambda s: 12, ("TypeError", None)),
    ],
)
def test_callback_on_a_cpp_thread(fn, expected):
    kind, detail = _base.call_on_cpp_thread(fn, "hp")
    assert kind == expected[0]
    if expected[1] is not None:
        assert detail == expected[1]
    assert "corvel-test-call" not in _base.thread_names()


def test_other_python_threads_run_while_a_cpp_thread_waits_for_the_gil():
    import threading

    ran = threading.Event()

    def slow(_):
        # Runs on the C++ thread with the GIL; a Python thread must still get its turn.
        t = threading.Thread(target=ran.set)
        t.start()
        t.join()
        return "done"

    assert _base.call_on_cpp_thread(slow, "") == ("ok", "done")
    assert ran.is_set()


# --- console ------------------------------------------------------------------------------------------


def test_console_reaches_the_current_sys_stdout(monkeypatch):
    buf = io.StringIO()
    monkeypatch.setattr(sys, "stdout", buf)
    _base.console_write("from main\n")
    _base.console_write_from_thread("from a C++ thread\n")
    print("python print")
    assert _base.console_flush(10.0)
    assert buf.getvalue() == "from main\nfrom a C++ thread\npython print\n"


def test_console_text_that_is_not_utf8_still_arrives(monkeypatch):
    buf = io.StringIO()
    monkeypatch.setattr(sys, "stdout", buf)
    _base.console_write(b"bad \xff byte\n")
    assert buf.getvalue() == "bad \ufffd byte\n"


def test_console_order_with_prints_and_fallback_to_fd1():
    r = run_python(
        """
        import sys
        import corvel
        b = corvel._base
        b.console_write("a\\n")
        print("b")
        b.console_write_from_thread("c\\n")
        print("d")
        sys.stdout.flush()
        sys.stdout = None
        b.console_write("e (fd 1)\\n")
        b.console_write_from_thread("f (fd 1)\\n")
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout == "a\nb\nc\nd\ne (fd 1)\nf (fd 1)\n"


def test_console_lines_of_exit_routines_still_arrive():
    r = run_python(
        """
        import atexit
        import corvel
        atexit.register(lambda: corvel._base.console_write_from_thread("farewell\\n"))
        print("main done")
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout == "main done\nfarewell\n"


def test_console_lines_of_threads_never_land_inside_a_print():
    # Unbuffered, each piece of a print (its text, then its end) is a write of its own that lets the
    # interpreter lock go: a line delivered then would split the script's line.
    r = run_python(
        """
        import corvel
        b = corvel._base
        ticks = [0]
        def tick():
            ticks[0] += 1
            b.console_write_from_thread("tick from a C++ thread\\n")
        t = b.start_calling("corvel-test-ticker", tick, 400, 0.0)
        i = 0
        while t.is_alive():
            print("line", i, "of the script")
            i += 1
        assert b.console_flush(10.0)
        print("ticks", ticks[0], "lines", i)
        """,
        PYTHONUNBUFFERED="1",
    )
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[-1] == f"ticks 400 lines {len(lines) - 401}"
    script = [ln for ln in lines[:-1] if ln != "tick from a C++ thread"]
    assert script == [f"line {i} of the script" for i in range(len(script))]
    assert lines.count("tick from a C++ thread") == 400


@pytest.mark.parametrize("flushed", [False, True], ids=["slow print", "flushed prompt"])
def test_a_line_begun_holds_console_text_until_its_end_or_its_flush(flushed):
    # A print whose thread waits over a second between its text and its end (a busy computer) keeps
    # its line whole against text another thread logs meanwhile; a line the script flushes unfinished
    # (input()'s prompt) holds nothing back.
    r = run_python(
        f"""
        import sys, threading, time
        import corvel
        b = corvel._base
        sys.stdout.write("begun")
        if {flushed}:
            sys.stdout.flush()
        other = threading.Thread(target=b.console_write_from_thread, args=("from a C++ thread\\n",))
        other.start()
        other.join()
        if {flushed}:
            print(" delivered before the end:", b.console_flush(3.0))
        else:
            time.sleep(1.5)
            print(" and ended")
        assert b.console_flush(10.0)
        """,
        PYTHONUNBUFFERED="1",
    )
    assert r.returncode == 0, r.stderr
    if flushed:
        assert r.stdout == "begunfrom a C++ thread\n delivered before the end: True\n"
    else:
        assert r.stdout == "begun and ended\nfrom a C++ thread\n"


# --- threads ------------------------------------------------------------------------------------------


def test_python_error_ending_a_cpp_thread_is_printed_with_its_traceback(monkeypatch):
    buf = io.StringIO()
    monkeypatch.setattr(sys, "stdout", buf)

    def broken():
        raise ValueError("the bag is full")

    t = _base.start_calling("corvel-test-broken", broken)
    assert t.join(10.0)
    assert not t.is_alive()
    assert _base.console_flush(10.0)
    out = buf.getvalue()
    assert out.startswith("Exception in thread corvel-test-broken:\nTraceback (most recent call last):\n")
    assert 'in broken\n    raise ValueError("the bag is full")\n' in out
    assert out.endswith("ValueError: the bag is full\n")


def test_system_exit_ends_a_cpp_thread_quietly(monkeypatch):
    buf = io.StringIO()
    monkeypatch.setattr(sys, "stdout", buf)
    t = _base.start_calling("corvel-test-exit", lambda: sys.exit("Script aborted by user."), times=3)
    assert t.join(10.0)
    assert _base.console_flush(10.0)
    assert buf.getvalue() == ""
    assert "corvel-test-exit" not in _base.thread_names()


def test_process_exits_cleanly_while_cpp_threads_call_python_and_print():
    r = run_python(
        """
        import corvel
        b = corvel._base
        count = [0]
        def tick():
            count[0] += 1
            b.console_write("tick\\n")
        for i in range(3):
            b.start_calling(f"corvel-test-tick{i}", tick, -1, 0.0005)
        while count[0] < 50:
            pass
        print("main done")
        """
    )
    assert r.returncode == 0, r.stderr
    assert "main done" in r.stdout  # print() writes its end separately: a tick may come between
    assert "Exception" not in r.stdout + r.stderr
    assert "terminate" not in r.stderr and "FATAL" not in r.stderr


def test_process_exits_cleanly_while_daemon_threads_come_back_from_blocking_calls():
    # Daemon threads keep calling a binding that lets the interpreter lock go; some come back while the
    # interpreter finalizes, when Python would end them from inside the lock's re-take.
    r = run_python(
        """
        import sys, threading, time
        import corvel, corvel.agentlink
        def spin():
            while True:
                corvel.agentlink.ping()
        sys.setswitchinterval(0.0005)
        for _ in range(8):
            threading.Thread(target=spin, daemon=True).start()
        time.sleep(0.1)
        print("main done")
        """
    )
    assert r.returncode == 0, r.stderr[-2000:]
    assert "main done" in r.stdout
    assert "terminate" not in r.stderr and "FATAL" not in r.stderr


def test_callable_dropped_on_a_cpp_thread_is_released():
    import time
    import weakref

    class Handler:
        def __call__(self):
            pass

    fn = Handler()
    ref = weakref.ref(fn)
    t = _base.start_calling("corvel-test-drop", fn)
    del fn
    assert t.join(10.0)
    # The C++ thread dropped the last reference without the interpreter lock; the interpreter
    # releases it at its next chance.
    for _ in range(200):
        if ref() is None:
            break
        time.sleep(0.005)
    assert ref() is None
