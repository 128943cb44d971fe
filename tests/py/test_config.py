"""corvel._root, corvel._version and corvel.config from a farm script's side.

Each test runs a fresh interpreter (run_py), because the root folder and the import-time load are
fixed once per process.
"""

from __future__ import annotations

import json
import os
from pathlib import Path

from conftest import TEST_ROOT_AGENT_PORT, module_dir

SHOW_ROOT = "import corvel; print(corvel._root.BOT_ROOT)"


def root_of(run_py, **kwargs) -> str:
    return run_py.ok(SHOW_ROOT, **kwargs).stdout.strip()


def real(p) -> str:
    return os.path.realpath(str(p))


# ---- the package ---------------------------------------------------------------------------------


def test_the_done_check_prints_d_true(run_py):
    r = run_py.ok("import corvel; print(corvel.config.get('x', 'd'), corvel.cfg_get is corvel.config.get)")
    assert r.stdout == "d True\n"


def test_submodules_and_script_api_names(run_py, bot_root):
    r = run_py.ok(
        """
        import corvel, corvel.config, corvel._root, corvel._version
        from corvel import config
        import sys
        assert config is corvel.config is sys.modules["corvel.config"]
        pairs = dict(cfg_get="get", cfg_int="get_int", cfg_float="get_float", cfg_bool="get_bool",
                     cfg_list="get_list", cfg_set="set", cfg_load="load")
        print(all(getattr(corvel, a) is getattr(config, b) for a, b in pairs.items()))
        print(corvel._version.BOT_VERSION, config.MAX_ATTACK_SKILLS)
        """,
        root=bot_root,
    )
    assert r.stdout.split() == ["True", "2026.09.01.4", "10"]


# ---- root search ---------------------------------------------------------------------------------


def test_corvel_root_wins_and_is_canonical(run_py, bot_root, tmp_path):
    assert root_of(run_py, root=bot_root) == real(bot_root)
    # Relative to the working directory, through a symbolic link and "..".
    (tmp_path / "link").symlink_to(bot_root)
    (tmp_path / "sub").mkdir()
    assert root_of(run_py, root="../link/.", cwd=tmp_path / "sub") == real(bot_root)


def test_empty_or_unmarked_corvel_root_is_ignored(run_py, bot_root, tmp_path):
    fallback = root_of(run_py)  # nothing marked anywhere: the folder of the module file
    assert fallback == str(module_dir())
    assert root_of(run_py, root="") == fallback
    assert root_of(run_py, root=tmp_path) == fallback  # no config.ini there
    # Unmarked CORVEL_ROOT, but the working directory lies in a root: the walk still runs.
    assert root_of(run_py, root=tmp_path, cwd=bot_root / "scripts") == real(bot_root)


def test_script_in_the_scripts_folder_finds_the_root(run_py, bot_root):
    # The working directory is a neutral folder; the script's own folder starts the first walk.
    r = run_py.ok(SHOW_ROOT, script=bot_root / "scripts" / "farm.py")
    assert r.stdout.strip() == real(bot_root)


def test_working_directory_walk_reaches_seven_folders_up(run_py, bot_root):
    deep = bot_root
    for i in range(1, 9):
        deep = deep / f"d{i}"
    deep.mkdir(parents=True)
    seven = bot_root.joinpath(*[f"d{i}" for i in range(1, 8)])
    assert root_of(run_py, cwd=seven) == str(bot_root)
    assert root_of(run_py, cwd=deep) == str(module_dir())


# ---- accessors -------------------------------------------------------------------------------------


def test_accessors_read_the_global_file(run_py, bot_root):
    (bot_root / "config.ini").write_text(
        "[keys]\nKeyboard_Delay = 40\nempty =\nbad_int = 12.0\nint_forms = +1_2\n"
        "[later]\nkeyboard_delay = 45\nflag = On\nmobs = great ape, king beetle\nsession = 6h30\nratio = .5\n",
        encoding="utf-8",
    )
    r = run_py.ok(
        """
        import json
        from corvel import config as c
        sentinel = object()
        out = {
            "get": [c.get("KEYBOARD_DELAY"), c.get("empty", "fb"), c.get("absent", sentinel) is sentinel],
            "int": [c.get_int("keyboard_delay"), c.get_int("int_forms"), c.get_int("bad_int", 7),
                    c.get_int("empty", 3), c.get_int("absent", 2.9), c.get_int("absent"),
                    c.get_int("absent", None), c.get_int("bad_int", sentinel) is sentinel],
            "float": [c.get_float("ratio"), c.get_float("absent", 3), c.get_float("empty", 1.5),
                      type(c.get_float("absent", 3)).__name__],
            "bool": [c.get_bool("flag"), c.get_bool("empty", True), c.get_bool("absent", True),
                     c.get_bool("absent", 1), c.get_bool("absent")],
            "list": [c.get_list("mobs"), c.get_list("mobs", autodetect=False), c.get_list("empty"),
                     c.get_list("absent", fallback=["x"]), c.get_list("absent", fallback=0)],
            "hours": [c.get_hours("session"), c.get_hours("absent", 2), c.parse_hours(390),
                      c.parse_hours("390"), c.parse_hours("six", None)],
            "split": c.re_split_list("team_name, log_level|x  y"),
        }
        print(json.dumps(out))
        """,
        root=bot_root,
    )
    got = json.loads(r.stdout)
    assert got["get"] == ["45", "", True]
    assert got["int"] == [45, 12, 7, 3, 2, 0, None, True]
    assert got["float"] == [0.5, 3.0, 1.5, "float"]
    assert got["bool"] == [True, False, True, True, False]
    assert got["list"] == [["great ape", "king beetle"], ["great ape, king beetle"], [], ["x"], []]
    assert got["hours"] == [6.5, 2, 390.0, 6.5, None]
    assert got["split"] == ["team_name", "log_level", "x", "y"]


def test_get_list_cast(run_py, bot_root):
    (bot_root / "config.ini").write_text("[a]\nports = 1|2|x\nok = 1|2\n", encoding="utf-8")
    r = run_py.ok(
        """
        from corvel import config as c
        fb = [9]
        print(c.get_list("ok", cast=int))
        print(c.get_list("Ports", cast=int, fallback=fb) is fb)
        def typed(s):
            raise TypeError("no " + s)
        print(c.get_list("ok", cast=typed))
        def other(s):
            raise KeyError(s)
        try:
            c.get_list("ok", cast=other)
        except KeyError as e:
            print("KeyError", e)
        """,
        root=bot_root,
    )
    assert r.stdout.splitlines() == [
        "[1, 2]",
        "[config] get_list cast error for key 'Ports': invalid literal for int() with base 10: 'x'",
        "True",
        "[config] get_list cast error for key 'ok': no 1",
        "[]",
        "KeyError '1'",
    ]


def test_set_and_load(run_py, bot_root):
    (bot_root / "configurations").mkdir()
    (bot_root / "configurations" / "me.ini").write_text(
        "[mine]\nagent_port = 1\nteam_name = mine\n", encoding="utf-8"
    )
    r = run_py.ok(
        """
        import json
        from corvel import config as c
        c.set("Abort_Script", True)
        c.set("ratio", 2.0)
        c.set("nothing", None)
        first = [c.get("abort_script"), c.get_bool("abort_script"), c.get("ratio"), c.get("nothing")]
        loaded = c.load("configurations/me.ini")
        print(json.dumps([first, loaded, c.get("abort_script"), type(loaded).__name__]))
        """,
        root=bot_root,
    )
    first, loaded, abort, kind = json.loads(r.stdout)
    assert first == ["True", True, "2.0", "None"]
    assert loaded == {
        "agent_host": "127.0.0.1",
        "agent_port": str(TEST_ROOT_AGENT_PORT),  # global-only: the profile cannot change it
        "log_level": "normal",
        "team_name": "mine",
    }
    assert abort is None and kind == "dict"


def test_broken_config_fails_the_import_with_the_readers_error(run_py, bot_root):
    (bot_root / "config.ini").write_text("[a]\nk = 1\n[a]\n", encoding="utf-8")
    r = run_py("import corvel", root=bot_root)
    assert r.returncode != 0
    assert "configparser.DuplicateSectionError" in r.stderr
    assert "section 'a' already exists" in r.stderr


def test_load_of_a_broken_profile_raises_and_keeps_the_settings(run_py, bot_root):
    (bot_root / "bad.ini").write_text("[x]\nk=1\nK=2\n", encoding="utf-8")
    r = run_py.ok(
        """
        import configparser
        from corvel import config as c
        c.set("flag", 1)
        try:
            c.load("bad.ini")
        except configparser.DuplicateOptionError as e:
            print(e.section, e.option, e.lineno)
        print(c.get("flag"), c.get("agent_port"))
        """,
        root=bot_root,
    )
    assert r.stdout.split() == ["x", "k", "3", "1", str(TEST_ROOT_AGENT_PORT)]


# ---- file editing ------------------------------------------------------------------------------------


def test_save_key_round_trip(run_py, bot_root):
    cfg = bot_root / "config.ini"
    cfg.write_bytes(b"; comment stays\n[Combat]\n  K = 5 ; note\n\n[restock]\nskip: true\n")
    profile = bot_root / "p.ini"
    profile.write_bytes(b"[combat]\nk = 1\n")
    r = run_py.ok(
        f"""
        from pathlib import Path
        from corvel import config as c
        print(c.save_key("k", 7, "combat"), c.get("k"))
        print(c.save_key("skip", False, "restock"), c.get("skip"))
        print(c.save_key("k", 9, "combat", Path({str(profile)!r})), c.get("k"))
        print(c.save_key("k", 1, "missing"), c.save_key("k", 1, "combat", "nope.ini"))
        print(sorted(c.read_file({str(profile)!r}).items()))
        print(c.load()["skip"])
        """,
        root=bot_root,
    )
    assert r.stdout.splitlines() == [
        "True 7",
        "True False",
        "True 7",
        "False False",
        "[('k', '9')]",
        "False",
    ]
    assert cfg.read_bytes() == b"; comment stays\r\n[Combat]\r\n  k=7\r\n\r\n[restock]\r\nskip=False\r\n"
    assert sorted(p.name for p in bot_root.iterdir()) == ["config.ini", "p.ini", "scripts"]  # no temp files


def test_save_key_refuses_line_breaks(run_py, bot_root):
    cfg = bot_root / "config.ini"
    before = cfg.read_bytes()
    r = run_py.ok(
        """
        from corvel import config as c
        for key, value in (("k", "a\\nb"), ("k", "a\\rb"), ("a\\nb", "v")):
            try:
                c.save_key(key, value, "agent")
                print("written")
            except ValueError as e:
                print("ValueError", "line break" in str(e))
        print(c.get("k"))
        """,
        root=bot_root,
    )
    assert r.stdout.splitlines() == ["ValueError True"] * 3 + ["None"]
    assert cfg.read_bytes() == before


def test_read_file_never_fails(run_py, bot_root):
    (bot_root / "dup.ini").write_text("[x]\nk=1\nk=2\n", encoding="utf-8")
    r = run_py.ok(
        """
        from corvel import config as c
        print(c.read_file("dup.ini"), c.read_file("missing.ini"), c.read_file("../nope"))
        """,
        root=bot_root,
        cwd=bot_root,
    )
    assert r.stdout == "{} {} {}\n"
