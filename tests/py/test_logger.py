"""corvel.logger through Python: the root log corvel.log, the console lines, the profile from
config.ini, the throttles and the spoken copies' console fallback."""

from __future__ import annotations

import re

LINE = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  (\[.*)$")


def root_log(root):
    text = (root / "corvel.log").read_text(encoding="utf-8")
    assert text.endswith("\n")
    lines = text.split("\n")[:-1]
    bodies = []
    for line in lines:
        m = LINE.match(line)
        assert m, line
        bodies.append(m.group(1))
    return lines, bodies


def test_lines_reach_console_and_root_log(bot_root, run_py):
    r = run_py.ok(
        """
        from corvel import logger
        logger.log("nav", "route found")
        logger.log("nav", 42)
        print("a print in between")
        logger.log("nav", ["a", 1])
        logger.log("combat", "killed\\nlooted")
        logger.log("nav", "hidden", level="TRACE")
        logger.log("nav", "hidden too", level=logger.TRACE)
        logger.log(tag="nav", message="by name", level="error")
        """,
        root=bot_root,
    )
    expected = [
        "[nav]  route found",
        "[nav]  42",
        "[nav]  ['a', 1]",
        "[combat]  killed",
        "[combat]  looted",
        "[nav]  by name",
    ]
    assert r.stdout.splitlines() == expected[:2] + ["a print in between"] + expected[2:]
    lines, bodies = root_log(bot_root)
    assert bodies == expected
    assert lines[3][:12] == lines[4][:12]  # one time for both lines of a message


def test_profile_and_tag_lists_come_from_config_ini(bot_root, run_py):
    (bot_root / "config.ini").write_text(
        "[general]\nlog_level = quiet\nlog_tags_verbose = scan, Path\n", encoding="utf-8"
    )
    run_py.ok(
        """
        from corvel import logger
        logger.log("nav", "info hidden", level=logger.INFO)
        logger.log("nav", "event shown")
        logger.log("PATH", "trace of a verbose tag", level="trace")
        """,
        root=bot_root,
    )
    assert root_log(bot_root)[1] == ["[nav]  event shown", "[PATH]  trace of a verbose tag"]


def test_throttles_fold_and_flush(bot_root, run_py):
    r = run_py.ok(
        """
        from corvel import logger
        got = [logger.log_every("poll", "no movement", "poll.k") for _ in range(3)]
        got.append(logger.log_every("poll", "every call", gap=0))
        got.append(logger.log_every("poll", "every call", None, 0))
        logger.flush("session end")
        print(got)
        print(logger.summary())
        logger.reset()
        print(logger.summary())
        """,
        root=bot_root,
    )
    out = r.stdout.splitlines()
    assert out[-3] == "[True, False, False, True, True]"
    assert out[-2] == "throttled: poll.k 1 kept / 2 folded"
    assert out[-1] == "no lines were throttled this run"
    bodies = root_log(bot_root)[1]
    assert bodies[0] == "[poll]  no movement"
    assert bodies[1:3] == ["[poll]  every call", "[poll]  every call"]
    assert re.fullmatch(r"\[poll\]  no movement  \(\+2 more in \d\.\ds\)", bodies[3])
    assert bodies[4] == "[logger]  flushed 1 pending repeat counters (session end)"


def test_log_changed_compares_values_by_python_equality(bot_root, run_py):
    r = run_py.ok(
        """
        from corvel import logger
        calls = [1, 1.0, True, "1", (1, 2), (1.0, 2), [1, 2], None, None, {"a": 1}, {"a": 1}]
        print([logger.log_changed("hp", f"v {v!r}", "hp", v) for v in calls])
        """,
        root=bot_root,
    )
    assert r.stdout.splitlines()[-1] == (
        "[True, False, False, True, True, False, True, True, False, True, False]"
    )


def test_spoken_copy_falls_back_to_console_only(bot_root, run_py):
    r = run_py.ok(
        """
        from corvel import logger
        logger.log("repair", "Repair done.\\nsecond line", also_speak=True)
        logger.log_every("bag", "Bag full.", also_speak=True, speak_text="Full.")
        logger.log("repair", "silent", speak_text="not spoken")
        """,
        root=bot_root,
    )
    out = r.stdout.splitlines()
    assert out == [
        "[repair]  Repair done.",
        "[repair]  second line",
        "[speak] CANNOT SPEAK \u2014 no usable nvdaControllerClient64.dll was found, so messages will only "
        "appear here in the log.",
        f"[speak]   put nvdaControllerClient64.dll in {bot_root}",
        "[speak] Repair done.",
        "[bag]  Bag full.",
        "[speak] Full.",
        "[repair]  silent",
    ]
    assert not any("[speak]" in b for b in root_log(bot_root)[1])


def test_bad_level_type_is_a_type_error(bot_root, run_py):
    r = run_py(
        """
        from corvel import logger
        logger.log("a", "b", level=object())
        """,
        root=bot_root,
    )
    assert r.returncode != 0
    assert "TypeError" in r.stderr
