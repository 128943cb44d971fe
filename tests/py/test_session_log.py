"""The session log as the desktop client and the launcher use it: the begin/end bracket, the console
tee around sys.stdout and sys.stderr (Python prints and the system's own C++ lines), the exit routine,
and the problem report built from what a run left behind."""

from __future__ import annotations

import re
import zipfile
from pathlib import Path

STAMP = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  ")


def session_files(root: Path):
    logs = sorted((root / "logs").glob("*/*.log"))
    sessions = [p for p in logs if not p.name.endswith(".speech.log")]
    speech = [p for p in logs if p.name.endswith(".speech.log")]
    return sessions, speech


def body(path: Path):
    """Lines after the four header lines, stamps removed (checked to be there)."""
    lines = path.read_text(encoding="utf-8").split("\n")
    assert lines[-1] == ""
    out = []
    for line in lines[4:-1]:
        if STAMP.match(line):
            out.append(line[14:])
        else:
            out.append(line)
    return out


def test_bracket_opens_and_closes_the_pair(bot_root, run_py):
    r = run_py.ok(
        """
        from pathlib import Path
        from corvel import session_log
        assert session_log.current_path() is None and session_log.current_speech_path() is None
        p = session_log.begin("my farm")
        assert isinstance(p, Path), type(p)
        assert session_log.current_path() == p
        s = session_log.current_speech_path()
        print("PATHS", p, s)
        session_log.end()
        assert session_log.current_path() is None and session_log.current_speech_path() is None
        session_log.end()   # a second end writes nothing
        """,
        root=bot_root,
    )
    line = next(l for l in r.stdout.splitlines() if l.startswith("PATHS "))
    log, speech = (Path(x) for x in line.split()[1:])
    assert log.parent.parent == bot_root.resolve() / "logs"
    assert re.fullmatch(r"\d{4}-\d\d-\d\d", log.parent.name)
    assert re.fullmatch(r"\d\d-\d\d-\d\d_my-farm\.log", log.name)
    assert speech == log.with_name(log.name[:-4] + ".speech.log")

    text = log.read_text(encoding="utf-8").split("\n")
    assert text[0] == "===== corvel ====="
    assert re.fullmatch(r"Session started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \|  script: my farm", text[1])
    # Native build: the code stamp is the loaded extension module file's modification time.
    assert re.fullmatch(r"Bot version: \S+   \|   code: last changed \d{4}-\d\d-\d\d \d\d:\d\d", text[2]), text[2]
    assert text[3] == ""
    assert re.fullmatch(r"----- session log closed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -----", text[-2])
    assert text.count(text[-2]) == 1
    sp = speech.read_text(encoding="utf-8").split("\n")
    assert sp[0] == "===== everything the game said this session ====="
    assert sp[1] == text[1]
    assert re.fullmatch(r"----- speech transcript closed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -----", sp[-2])


def test_tee_copies_python_and_cpp_lines_in_order_once(bot_root, run_py):
    r = run_py.ok(
        """
        import sys, threading, traceback
        from corvel import session_log, logger
        session_log.begin("tee")
        assert type(sys.stdout).__name__ == "_Tee" and type(sys.stderr).__name__ == "_Tee"
        print("python one")
        logger.log("nav", "route found")          # the system's C++ console sink
        print("python two")
        print("[speak] Potion used.")             # feedback: console only
        print("   [status] farming")
        print("part", end="")
        print(" joined")
        t = threading.Thread(target=lambda: print("from a thread"))
        t.start(); t.join()
        try:
            raise ValueError("boom")
        except ValueError:
            traceback.print_exc()                 # standard error, line by line
        assert sys.stdout.isatty() in (True, False)
        assert sys.stdout.encoding                # forwarded to the wrapped stream
        session_log.begin("tee second")           # installed once: not wrapped again
        assert type(sys.stdout._inner).__name__ != "_Tee"
        session_log.end()
        """,
        root=bot_root,
    )
    # Everything still reached the console, each line once.
    out = r.stdout.splitlines()
    for line in ["python one", "[nav]  route found", "python two", "[speak] Potion used.", "part joined"]:
        assert out.count(line) == 1, (line, r.stdout)
    assert "ValueError: boom" in r.stderr

    sessions, _ = session_files(bot_root)
    first = next(p for p in sessions if p.name.endswith("_tee.log"))
    lines = body(first)
    expected = ["python one", "[nav]  route found", "python two", "part joined", "from a thread"]
    assert [l for l in lines if l in expected] == expected
    for l in expected:
        assert lines.count(l) == 1, l
    assert not any("[speak]" in l or "[status]" in l for l in lines)
    assert "Traceback (most recent call last):" in lines
    assert "ValueError: boom" in lines
    raw = first.read_text(encoding="utf-8").split("\n")
    assert all(STAMP.match(l) for l in raw if "ValueError: boom" in l or "python one" in l)
    assert raw[-2] == "----- session log closed (new run started) -----"


def test_exit_without_end_leaves_logger_tail_and_process_exit_footer(bot_root, run_py):
    run_py.ok(
        """
        from corvel import session_log, logger
        session_log.begin("unfinished")
        session_log.speech_line("Ann says hello")
        logger.log("nav", "walking")
        print("last words", end="")
        """,
        root=bot_root,
    )
    [log], [speech] = session_files(bot_root)
    lines = body(log)
    assert lines[-1] == "----- session log closed (process exit) -----"
    assert lines[-2] == ""
    # The logger's summary goes out before the footer; the unfinished print is the last line.
    assert lines[-3] == "last words"
    walking = lines.index("[nav]  walking")
    summary = next(i for i, l in enumerate(lines) if l.startswith("[logger]"))
    assert walking < summary < len(lines) - 3
    sp = speech.read_text(encoding="utf-8").split("\n")
    assert any(re.fullmatch(r"\d\d:\d\d:\d\d\.\d{3}  Ann says hello", l) for l in sp)
    assert sp[-2] == "----- speech transcript closed (process exit) -----"


def test_exit_after_end_or_by_error_writes_one_footer(bot_root, run_py):
    run_py.ok("from corvel import session_log\nsession_log.begin('done')\nsession_log.end()\n", root=bot_root)
    r = run_py(
        "from corvel import session_log\nsession_log.begin('crash')\nraise RuntimeError('script failed')\n",
        root=bot_root,
    )
    assert r.returncode == 1
    sessions, _ = session_files(bot_root)
    done = next(p for p in sessions if p.name.endswith("_done.log"))
    crash = next(p for p in sessions if p.name.endswith("_crash.log"))
    done_text = done.read_text(encoding="utf-8")
    assert done_text.count("----- session log closed") == 1
    assert "(process exit)" not in done_text
    lines = body(crash)
    assert lines[-1] == "----- session log closed (process exit) -----"
    assert "RuntimeError: script failed" in lines  # the host's error report passed the tee


def test_unwritable_logs_folder_keeps_console_working(bot_root, run_py):
    (bot_root / "logs").write_text("not a folder\n", encoding="utf-8")
    r = run_py.ok(
        """
        import sys
        from corvel import session_log
        print("BEGIN", session_log.begin("farm"), session_log.current_path(), session_log.current_speech_path())
        print("TEE", type(sys.stdout).__name__)
        session_log.end()
        """,
        root=bot_root,
    )
    assert "BEGIN None None None" in r.stdout
    assert "TEE _Tee" in r.stdout


def test_report_from_a_finished_run(bot_root, run_py):
    r = run_py.ok(
        """
        from pathlib import Path
        from corvel import session_log, report
        session_log.begin("farm")
        session_log.speech_line("Bob whispers:\\nthe chest is behind the mill")
        session_log.speech_line("Goblin, 2 steps east")
        print("farming")
        session_log.end()
        res = report.send("it stopped")
        print("SEND", sorted(res), res["ok"], res["error"], res["bundle"])
        assert isinstance(res["bundle"], str)
        default = report.build("")
        assert isinstance(default, Path) and default.name == "report.zip", default
        dest = str(Path(res["bundle"]).with_name("other.zip"))
        assert report.build("x", dest) is dest
        """,
        root=bot_root,
    )
    send = next(l for l in r.stdout.splitlines() if l.startswith("SEND "))
    assert "['bundle', 'error', 'ok'] False the server did not accept it" in send
    bundle = Path(send.rsplit(" ", 1)[1])
    assert bundle == bot_root.resolve() / "cache" / "report.zip"
    assert "[report]  2 private-message line(s) removed before sending" in r.stdout
    with zipfile.ZipFile(bot_root / "cache" / "other.zip") as z:
        names = z.namelist()
        assert names[0] == "description.txt" and names[-1] == "about.txt"
        assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())
        speech = next(n for n in names if n.endswith(".speech.log"))
        kept = z.read(speech).decode("utf-8")
        assert "Goblin, 2 steps east" in kept
        assert "chest" not in kept and "whispers" not in kept  # the whole utterance went
        assert "farming" in z.read(next(n for n in names if n.startswith("logs/") and n != speech)).decode()
        about = z.read("about.txt").decode()
        assert "private lines removed from speech logs: 2\n" in about
        assert "session logs included: 2\n" in about
