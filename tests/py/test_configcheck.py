"""corvel.configcheck from Python: settings sources of the caller's own, the store, the summary line."""
import subprocess

import pytest

from conftest import PYTHON, REPO
from corvel import config, configcheck

NAME = ("Your character name is still the example. Set it to your character's exact name, or the bot cannot "
        "tell who it is.")


class DictSource:
    """A settings source held outside the store, with the store's accessor meanings."""

    def __init__(self, **values):
        self.values = {k.lower(): str(v) for k, v in values.items()}

    def get(self, key, fallback=None):
        return self.values.get(key.lower(), fallback)

    def get_int(self, key, fallback=0):
        try:
            return int(self.values[key.lower()])
        except (KeyError, ValueError):
            return fallback

    def get_bool(self, key, fallback=False):
        return str(self.values.get(key.lower(), fallback)).lower() in ("1", "true", "yes", "on")


@pytest.fixture(autouse=True)
def english():
    config.set("client_language", "en")
    yield
    config.set("client_language", "en")


def test_check_with_a_source_of_the_callers_own():
    src = DictSource(char_name="Aldric", restock_hp_min=5, restock_hp_stock=5, restock_mp_min=20,
                     restock_mp_stock=22)
    problems, notes = configcheck.check(src)
    assert problems == [
        "HP (red) potion: it goes shopping below 5 but only refills to 5, so using one sends it shopping again "
        "straight away. Set the refill number to about 10."
    ]
    assert notes == [
        "MP (blue) potion: only 2 between shopping (20) and full (22), so it will go to the shops very often."
    ]
    assert configcheck.summary(src) == "1 problem(s) with the settings. " + problems[0]


def test_a_source_returning_none_counts_as_empty_text():
    class NoneSource(DictSource):
        def get(self, key, fallback=None):
            return None

    assert configcheck.check(NoneSource()) == ([NAME], [])


def test_accessor_errors_reach_the_caller_unchanged():
    class Broken(DictSource):
        def get_int(self, key, fallback=0):
            raise LookupError("store gone")

    with pytest.raises(LookupError, match="store gone"):
        configcheck.check(Broken(char_name="Aldric"))


def test_store_is_the_default_source_and_sets_the_language():
    # The process-wide store: every key this test sets goes back, or a later test on this worker (a
    # login walk looking for "Aldric", say) inherits it.
    keys = ("char_name", "min_hp", "heal_panic_hp", "client_language")
    saved = {k: config.get(k, None) for k in keys}
    config.set("char_name", "Aldric")
    config.set("min_hp", "50")
    config.set("heal_panic_hp", "60")
    try:
        config.set("client_language", "pt-BR")
        problems, _ = configcheck.check()
        assert problems == [
            "O nível de vida de perigo (60) não está abaixo do nível normal de cura (50). Ele deve ficar bem abaixo "
            "- é o nível que significa 'algo deu errado', então tente cerca de 16."
        ]
        assert configcheck.summary().startswith("1 problema(s) nas configurações. O nível")
        config.set("client_language", "es")
        assert configcheck.summary(DictSource(char_name="x")) == "Los ajustes están bien."
    finally:
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


def test_summary_limit():
    src = DictSource(heal_key="a", mp_key="a", pet_heal_key="a")  # two duplicate keys and the name
    problems, _ = configcheck.check(src)
    assert len(problems) == 3
    assert configcheck.summary(src, limit=1) == "3 problem(s) with the settings. " + problems[0]
    assert configcheck.summary(src, limit=None) == "3 problem(s) with the settings. " + " ".join(problems)


def test_private_helpers():
    assert configcheck._ORDER == ("en", "ar", "es", "pt")
    assert [slot for slot, _ in configcheck._RESTOCK_ITEMS] == [
        "hp", "mp", "pet_hp", "pet_mp", "rice_roll", "repair", "plasma"]
    assert configcheck._KEY_FIELDS[0] == ("heal_key", ("HP potion key", "مفتاح جرعة الصحة",
                                                        "tecla de poción de vida", "tecla da poção de vida"))
    assert configcheck._say("count", {"n": 2}) == "2 problem(s) with the settings. "
    assert configcheck._say("dupatk", key="q").startswith("Attack skill keys: 'q'")
    assert configcheck._say("nope") == "nope"
    config.set("client_language", "ar")
    assert configcheck._lang() == "ar"
    assert configcheck._pick(["a", "b", "c", "d"]) == "b"
    assert configcheck._say("ok") == "الإعدادات تبدو سليمة."


def test_the_list_of_setting_names_is_regenerated_after_a_setting_is_added():
    # The check knows the settings by this generated list: a setting read but missing from it can be
    # named to the user as a typo of one that is listed (storage_x of storage_y).
    r = subprocess.run([PYTHON, str(REPO / "tools" / "gen_setting_names.py"), "--check"], cwd=REPO,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr


NO_EXE = ("auto_restart is on but game_exe is not set, so the bot cannot start the game again when it closes. "
          "Set game_exe to the game's program.")


@pytest.mark.parametrize("values, said", [
    ({"auto_restart": "true"}, True),
    ({"auto_restart": "on", "game_exe": "  "}, True),
    ({"auto_restart": "true", "game_exe": r"C:\Games\Vellmark\vellmark.exe"}, False),
    ({"auto_restart": "false"}, False),
    ({}, False),
])
def test_auto_restart_without_a_game_program_is_said(values, said):
    problems, _ = configcheck.check(DictSource(char_name="Aldric", **values))
    assert (NO_EXE in problems) == said, problems
