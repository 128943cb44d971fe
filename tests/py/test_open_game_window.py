"""open_game_window, the character panel and the start-up game-options check, against the practice
world. Each flow runs in a fresh process (a run loads the root's settings)."""

from __future__ import annotations

import configparser

import pytest

import corvel
from run_flows import WHOLE_LINE_PRINT, run_root
from practice_world.commands import char_panel, options_menu

pytest_plugins = ["practice_fixtures"]

VK_ENTER, VK_S, VK_ESC, VK_F1, VK_BACKTICK = 13, 83, 27, 112, 192
SWAP = "Swap hot keys for follow enemy attack and stationary attack"

@pytest.fixture
def root(tmp_path, world):
    return run_root(tmp_path, world, extra="[combat]\nattack_skill_2_key =\n")


def run(run_py, root, code, **kw):
    return run_py.ok("import corvel\n" + WHOLE_LINE_PRINT + code, root=root, **kw)


def downs(world, vk):
    return [k for k in world.keys if k.vk == vk and k.down]


def test_open_game_window_adopts_the_panel_class_and_sets_the_options_once(run_py, root, world):
    char_panel.configure(world, line=char_panel.panel_line(cls="Warrior"))
    r = run(run_py, root, """
corvel.start()
corvel.open_game_window()
print("type", corvel.cfg_get("character_type"), corvel.cfg_get("detected_class"))
print("checked", corvel.cfg_get("startup_f1_options_checked"))
corvel.stop()
""")
    assert "type melee warrior" in r.stdout
    assert "[class]  detected class warrior \u2014 adopting the melee archetype (nothing was configured)" in r.stdout
    assert "checked True" in r.stdout
    assert "[settings]  Startup F1 options verified." in r.stdout
    assert f"[settings]  F1 option set: {SWAP} -> False" in r.stdout
    # Wrong for a melee character without special tags: quantity off, swap on, secondary voice off.
    assert len(downs(world, VK_ENTER)) == 3
    assert options_menu.state_of(world, SWAP) is False
    assert options_menu.state_of(world, "Read quantity and name when using items") is True
    assert options_menu.state_of(world, "Enable NVDA as secondary voice library") is True
    assert options_menu.state_of(world, "Read damage taken") is True  # not looked at without tags
    assert not options_menu.is_open(world.state) and not char_panel.is_open(world.state)
    ini = configparser.ConfigParser()
    ini.read(root / "config.ini", encoding="utf-8")
    assert ini["combat"]["startup_f1_options_checked"] == "True"

    before = len(world.keys)
    r = run(run_py, root, "corvel._ensure_follow_attack_hotkey_mode()\nprint('again done')\n")
    assert "again done" in r.stdout
    assert len(world.keys) == before  # the saved flag skips the check: no key at all


def test_char_info_reads_the_panel_line_and_the_load_row(run_py, root, world):
    char_panel.configure(world, line=char_panel.panel_line(cls=" Priest "), rows=["gang none", "title x", "load 7/40"])
    r = run(run_py, root, "corvel.start()\nprint('info', sorted(corvel.get_char_info().items()))\nprint('name', corvel.get_char_name())\ncorvel.stop()\n")
    assert ("info [('class', 'Priest'), ('gender', 'female'), ('id', 123), ('level', 45), ('load_current', 7), "
            "('load_max', 40), ('merit', 12), ('name', 'Ranger01'), ('xp_needed', 9000)]") in r.stdout
    assert "name Ranger01" in r.stdout
    assert len(downs(world, VK_S)) == 3
    assert len(downs(world, VK_ESC)) == 2
    assert not char_panel.is_open(world.state)


def test_a_silent_panel_gives_an_empty_record_and_no_s_walks_the_character(run_py, root, world):
    char_panel.configure(world, line=None, rows=["gang none"])
    r = run(run_py, root, "corvel.start()\nprint('info', corvel.get_char_info())\ncorvel.stop()\n")
    assert "info {}" in r.stdout
    assert downs(world, VK_S) == []


def test_no_game_window_is_an_error(run_py, root, world):
    world.set_state(window=False)
    r = run(run_py, root, """
try:
    corvel.open_game_window()
except RuntimeError as e:
    print("error:", e)
""", timeout=60)
    assert "error: Could not find the game window." in r.stdout
    assert downs(world, VK_BACKTICK) == [] and downs(world, VK_F1) == []


def test_private_helpers_are_reachable():
    assert corvel._norm_class(None) == "" and corvel._norm_class(" Sorceror ") == "sorcerer"
    assert corvel._f1_selected_state("Read damage taken") is None
    assert corvel._f1_selected_state("x, not selected") is False
    assert corvel._is_auto_lock_attack_skill_line(
        "Automatically lock a new target when pressing an attack skill, checked")
    assert corvel._SPECIAL_CLASSES["vengeance"] == ["ork", "orc"]
    assert corvel._character_type() in ("melee", "ranged", "healer")
