"""Running one script from another, and asking the user at the console.

run_script finds a bare name under <root>/scripts whatever the working directory, runs the file as
a fresh module "_subscript" (never the main module, never cached) with the whole script API bound,
and lets whatever the script raises reach its caller unchanged, also on the death recovery's way in
from a thread of its own. entry speaks its prompt, shows it and returns the typed line stripped; at
the end of input the caller gets EOFError.
"""

from __future__ import annotations

import textwrap

CHILD = """\
import builtins
import corvel
builtins.runs = getattr(builtins, "runs", 0) + 1
print("child", __name__, keypress is corvel.keypress, speak is corvel.speak, builtins.runs)
keypress = "rebound in the child"
if __name__ == "__main__":
    print("the main guard ran")
"""


def write(path, code):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(textwrap.dedent(code), encoding="utf-8")
    return path


def test_a_bare_name_runs_from_the_scripts_folder_as_a_fresh_module_with_the_api_bound(run_py, bot_root, tmp_path):
    write(bot_root / "scripts" / "child.py", CHILD)
    write(bot_root / "scripts" / "sub" / "deep.py", "print('deep', __name__)\nrun_script('child.py')\n")
    elsewhere = write(tmp_path / "elsewhere" / "far.py", "print('far', __name__)\n")
    r = run_py.ok(f"""
        import sys, corvel
        corvel.run_script("child.py")
        corvel.run_script("child.py")
        print("package keeps its own", corvel.keypress != "rebound in the child" and callable(corvel.keypress))
        corvel.run_script("sub/deep.py")
        corvel.run_script({str(elsewhere)!r})
        print("cached", "_subscript" in sys.modules)
    """, root=bot_root, cwd=tmp_path)
    assert r.stdout.splitlines()[-7:] == [
        "child _subscript True True 1",
        "child _subscript True True 2",
        "package keeps its own True",
        "deep _subscript",
        "child _subscript True True 3",
        "far _subscript",
        "cached False",
    ]
    assert "the main guard ran" not in r.stdout


def test_what_the_script_raises_reaches_the_caller_unchanged(run_py, bot_root):
    write(bot_root / "scripts" / "fails.py", """
        import builtins
        builtins.raised = ValueError("boom")
        raise builtins.raised
    """)
    write(bot_root / "scripts" / "exits.py", "raise SystemExit(3)\n")
    r = run_py.ok("""
        import builtins, corvel
        try:
            corvel.run_script("fails.py")
        except ValueError as e:
            print("same error", e is builtins.raised)
        try:
            corvel.run_script("exits.py")
        except SystemExit as e:
            print("exit code", e.code)
        try:
            corvel.run_script("missing.py")
        except FileNotFoundError as e:
            print("missing", e.filename.endswith("scripts/missing.py"))
    """, root=bot_root)
    assert r.stdout.splitlines()[-3:] == ["same error True", "exit code 3", "missing True"]


def test_the_recovery_thread_runs_a_script_through_the_hook_and_gets_its_errors(run_py, bot_root):
    write(bot_root / "scripts" / "mortal.py", CHILD)
    write(bot_root / "scripts" / "fails.py", """
        import builtins
        builtins.raised = KeyError("hp")
        raise builtins.raised
    """)
    write(bot_root / "scripts" / "exits.py", "raise SystemExit('leave')\n")
    r = run_py.ok("""
        import builtins, threading, corvel
        out = []
        def recovery():
            corvel.actions._run_script("mortal.py")
            for name in ("fails.py", "exits.py"):
                try:
                    corvel.actions._run_script(name)
                except KeyError as e:
                    out.append(f"same error {e is builtins.raised}")
                except SystemExit as e:
                    out.append(f"exit {e.code}")
        t = threading.Thread(target=recovery, name="corvel-death-recovery")
        t.start(); t.join(20)
        print(*out, sep="\\n")
    """, root=bot_root)
    assert r.stdout.splitlines()[-3:] == ["child _subscript True True 1", "same error True", "exit leave"]


def test_entry_speaks_shows_and_strips_the_typed_line_and_end_of_input_is_an_error(run_py, bot_root):
    r = run_py("""
        import corvel
        print(repr(corvel.entry("Character name")))
        print(repr(corvel.entry()))
        corvel.entry("Profile")
    """, root=bot_root, stdin="  Ardent  \n\t42 \n")
    assert r.returncode == 1
    out = r.stdout
    assert "[speak] Character name\n[entry] Character name: 'Ardent'\n" in out
    assert "[entry] : '42'\n" in out
    assert "[speak] Profile\n[entry] Profile: " in out
    assert out.count("[speak] ") - out.count("[speak] CANNOT") - out.count("[speak]   put") == 2
    assert r.stderr.rstrip().endswith("EOFError: EOF when reading a line")
