"""The hunt switch from a script: with no agent to reach, enable_mob_hunt says so, returns False and
leaves the hunt as it was; both switch names are script API."""

from __future__ import annotations

NO_AGENT = """\
[agent]
agent_host = 127.0.0.1
agent_port = 1
"""


def test_enable_mob_hunt_with_the_link_down_returns_false_and_changes_nothing(bot_root, run_py):
    (bot_root / "config.ini").write_text(NO_AGENT, encoding="utf-8")
    r = run_py.ok(
        """
        import corvel
        from corvel import patrol
        assert "enable_mob_hunt" in corvel.__all__ and "disable_mob_hunt" in corvel.__all__
        assert corvel.enable_mob_hunt("Reed Marsh", ["Reed Toad"]) is False
        print("RESULT", patrol._hunt_enabled(), patrol._hunt_region(), patrol._hunt_ignore())
        corvel.disable_mob_hunt()
        print("RESULT", patrol._hunt_enabled(), patrol._hunt_last_pick(), patrol._spin_reason())
        """,
        root=bot_root,
    )
    results = [line for line in r.stdout.splitlines() if line.startswith("RESULT ")]
    assert results == ["RESULT False None []", "RESULT False None None"]
    assert "attach failed; farming without mob vision" in r.stdout
