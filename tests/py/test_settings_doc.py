"""docs/SETTINGS.md names every setting the engine reads, and only those.

The keys read in src/ are found in the C++ source: a literal key passed to a settings reader
(config::get, get_int, get_float, get_bool, get_list, get_hours), a named constant passed to one, a key
passed through a small forwarding reader (the literal arguments of its calls), a loop over a braced list
of literal keys, and the read sites that build their key (a numbered slot, a table row), which are listed
below with the keys they read. A read site of any other form fails the test, naming it, so a new
setting is never left undocumented by accident.
"""

from __future__ import annotations

import re
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SRC = REPO / "src"
DOC = REPO / "docs" / "SETTINGS.md"

READERS = ("get", "get_int", "get_float", "get_bool", "get_list", "get_hours", "get_key", "get_hotkey")
READ_CALL = re.compile(r"\b(?:corvel::)?config::(" + "|".join(READERS) + r")\s*\(")
LITERAL = re.compile(r'^"([^"\\]*)"$')
CONSTANT = re.compile(r"^[A-Z][A-Z0-9_]*$")
IDENT = re.compile(r"^[a-z_][a-z0-9_]*$")

# Readers that take the key from their caller: (file, the key's parameter) -> (the reader's name as
# its callers write it, the key's argument position). Their callers' literal keys are the keys read.
FORWARDERS = {
    ("navigation/learned_exits.cpp", "key"): (r"cfg_int", 0),
    ("items/capacity.cpp", "key"): (r"normalised_setting", 0),
    ("patrol/camp.cpp", "key"): (r"cfg_list", 0),
    ("package/run_keys.cpp", "name"): (r"add_setting", 1),
    ("logger/logger.cpp", "key"): (r"tag_set", 0),
    ("procs/procs.cpp", "setting"): (r"normal", 0),
    # The settings check reads through its source, the store or a caller's object.
    ("configcheck/configcheck.cpp", "key"): (r"src\s*\.\s*get(?:_int|_bool)?", 0),
}

# The settings load reads the global file's own keys from the flattened file, not through a reader.
LOAD_READS = (r"global_flat\s*\.\s*find", 0)

# Read sites that build their key: (file, the key expression) -> the keys they read, as SETTINGS.md
# writes them (<n> a slot number, <item> a restocked good, <a>_<b> a pair of buff slots).
COMPUTED = {
    # The settings check reads every setting of the settings table by its name to judge it: no key of its own.
    ("configcheck/configcheck.cpp", "key"): [],
    # ... and hands its source to the check of the settings that name places, which reads them by name.
    ("configcheck/configcheck.cpp", "std::string(key)"): [],
    ("combat/skills.cpp", 'slot + "_key"'): ["attack_skill_<n>_key"],
    ("combat/skills.cpp", 'slot + "_cd"'): ["attack_skill_<n>_cd"],
    ("package/game_window.cpp", 'slot + "_key"'): ["attack_skill_<n>_key"],
    ("package/game_window.cpp", 'slot + "_special"'): ["attack_skill_<n>_special"],
    ("package/run_keys.cpp", '"attack_skill_" + std::to_string(n) + "_key"'): ["attack_skill_<n>_key"],
    ("procs/procs.cpp", 'slot(n, "key")'): ["attack_skill_<n>_key"],
    ("procs/procs.cpp", 'slot(n, "special")'): ["attack_skill_<n>_special"],
    ("procs/procs.cpp", "d.setting"): ["suppress_key", "vengeance_key", "pyroblast_key", "leap_gouge_key",
                                       "relentless_key"],
    ("procs/procs.cpp", 'slot(n, "kidney_strike_key")'): ["attack_skill_<n>_kidney_strike_key"],
    ("buffs/skills.cpp", 'slot_key(i, "key")'): ["buf_skill_<n>_key"],
    ("buffs/skills.cpp", 'slot_key(i, "condition")'): ["buf_skill_<n>_condition"],
    ("buffs/skills.cpp", "requirement_key(i, condition)"): ["buf_skill_<n>_rage_requirement",
                                                            "buf_skill_<n>_combos_requirement",
                                                            "buf_skill_<n>_time_cooldown_seconds"],
    ("buffs/skills.cpp", 'slot_key(i, "recast_seconds")'): ["buf_skill_<n>_recast_seconds"],
    ("buffs/skills.cpp", 'slot_key(i, "use_during_fights")'): ["buf_skill_<n>_use_during_fights"],
    ("buffs/groups.cpp", '"buf_skill_" + std::to_string(a) + "_" + std::to_string(b) + "_share_cd"'):
        ["buf_skill_<a>_<b>_share_cd"],
    ("restock/plan.cpp", '"restock_" + slot'): ["restock_<item>"],
    # The trip's minimum and stock, read by their names through the getter it hands to stock_pair.
    ("restock/plan.cpp", "key"): ["restock_<item>_min", "restock_<item>_stock"],
    ("health/dead_heal_key.cpp", "p.item_setting"): ["heal_item", "mp_item"],
    ("health/dead_heal_key.cpp", "p.setting"): ["heal_key", "mp_key"],
    ("restock/plan.cpp", '"restock_" + std::string(slot) + "_min"'): ["restock_<item>_min"],
    ("restock/plan.cpp", 'slot == "rice_roll" ? "rice_roll_min" : "repair_item_min"'): ["rice_roll_min",
                                                                                         "repair_item_min"],
    ("restock/binding.cpp", "s.key_setting"): ["heal_key", "mp_key", "pet_heal_key", "pet_mp_key",
                                               "pet_food_key", "repair_key"],
    ("restock/binding.cpp", "key_setting"): ["hearthstone_key", "emergency_heal_key"],
    ("restock/binding.cpp", "name_setting"): ["hearthstone_item", "emergency_heal_item"],
    ("items/holds.cpp", "row.setting"): ["grocer_unreachable_hold", "pharmacy_unreachable_hold",
                                         "storage_unreachable_hold"],
    ("package/hotkeys.cpp", "row.setting"): ["stop_hotkey", "pause_hotkey", "status_hotkey"],
    ("configcheck/configcheck.cpp", "base"): ["restock_<item>"],
    ("configcheck/configcheck.cpp", 'base + "_min"'): ["restock_<item>_min"],
    ("configcheck/configcheck.cpp", 'base + "_stock"'): ["restock_<item>_stock"],
    ("configcheck/configcheck.cpp", "std::string(row.key)"): ["heal_key", "mp_key", "pet_heal_key", "pet_mp_key",
                                                              "emergency_heal_key", "repair_key", "pet_food_key"],
    ("configcheck/configcheck.cpp", '"attack_skill_" + std::to_string(n) + "_key"'): ["attack_skill_<n>_key"],
    ("configcheck/configcheck.cpp", 'slot + "_key"'): ["attack_skill_<n>_key"],
    ("configcheck/configcheck.cpp", 'slot + "_special"'): ["attack_skill_<n>_special"],
    ("configcheck/configcheck.cpp", '"attack_skill_" + std::to_string(n) + "_kidney_strike_key"'):
        ["attack_skill_<n>_kidney_strike_key"],
    # The load copies the global-only keys back from config.ini: the keys of that built-in list.
    ("config/config.cpp", "key"): [],
    ("health/potion_gate.cpp", "c.key"): ["hp_potion_cd", "mp_potion_cd", "pet_heal_cd", "pet_mp_cd",
                                          "emergency_heal_cd"],
}


def strip_comments(text: str) -> str:
    """The source without its comments; string and character literals kept as they are."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) + len(m.group(1)) + 2
            out.append(text[i:end])
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_args(text: str, open_paren: int) -> list[str]:
    """The top-level arguments of the call whose "(" stands at open_paren."""
    depth, i, args, cur = 0, open_paren, [], []
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            cur.append(text[i:j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(cur).strip())
                return args
        elif c == "," and depth == 1:
            args.append("".join(cur).strip())
            cur = []
            i += 1
            continue
        cur.append(c)
        i += 1
    return args


def blank_strings(text: str) -> str:
    """The text with the inside of every string literal blanked, offsets unchanged: calls are searched
    here, so a call written inside a log message is no call."""
    def blank(m: re.Match) -> str:
        lit = m.group(0)
        return lit if lit[0] == "'" else '"' + " " * (len(lit) - 2) + '"'
    return re.sub(r"'(?:[^'\\\n]|\\.)'|\"(?:[^\"\\\n]|\\.)*\"", blank, text)


def sources() -> dict[str, str]:
    return {str(p.relative_to(SRC)): strip_comments(p.read_text(encoding="utf-8"))
            for p in sorted(SRC.rglob("*")) if p.suffix in (".cpp", ".h")}


def forwarded_keys(files: dict[str, str], caller: str, position: int, unexplained: list[str]) -> set[str]:
    """The keys that the calls of a forwarding reader pass it: literal arguments, or an argument that
    COMPUTED lists for its file."""
    keys = set()
    for name, text in files.items():
        for m in re.finditer(r"(?<![\w.:>])" + caller + r"\s*\(", blank_strings(text)):
            args = call_args(text, m.end() - 1)
            if len(args) <= position:
                continue
            arg = args[position]
            if lit := LITERAL.match(arg):
                keys.add(lit.group(1))
            elif (name, arg) in COMPUTED:
                keys.update(COMPUTED[(name, arg)])
            elif not re.match(r"^(?:const\s+)?[\w:<>]+[\s*&]+\w+$", arg):  # not the reader's own head
                unexplained.append(f"src/{name}:{text.count(chr(10), 0, m.start()) + 1}: {m.group(0)}{arg}")
    return keys


def loop_literals(text: str, at: int, name: str) -> set[str] | None:
    """The literal keys of `for (... name : {"a", "b"})` just before position `at`, if any."""
    head = None
    for m in re.finditer(r"for\s*\([^;()]*\b" + name + r"\s*:\s*\{([^{}]*)\}\s*\)", text[max(0, at - 600):at]):
        head = m
    if head is None:
        return None
    found = set(re.findall(r'"([^"\\]*)"', head.group(1)))
    return found or None


def keys_read() -> tuple[set[str], list[str]]:
    """Every key the engine reads, and the read sites no rule of this file explains."""
    files = sources()
    keys: set[str] = set()
    unexplained: list[str] = []
    followed: set[tuple[str, int]] = set()
    for name, text in files.items():
        for m in READ_CALL.finditer(blank_strings(text)):
            args = call_args(text, m.end() - 1)
            first = args[0] if args else ""
            where = f"src/{name}:{text.count(chr(10), 0, m.start()) + 1}: {m.group(0)}{first}"
            if lit := LITERAL.match(first):
                keys.add(lit.group(1))
            elif CONSTANT.match(first):
                values = set()
                for t in files.values():
                    values.update(re.findall(r"\b" + first + r"\s*(?:=|\{)\s*\"([^\"\\]*)\"", t))
                if values:
                    keys.update(values)
                else:
                    unexplained.append(where)
            elif (name, first) in FORWARDERS:
                forwarder = FORWARDERS[(name, first)]
                if forwarder not in followed:
                    followed.add(forwarder)
                    keys.update(forwarded_keys(files, *forwarder, unexplained))
            elif (name, first) in COMPUTED:
                keys.update(COMPUTED[(name, first)])
            elif IDENT.match(first) and (found := loop_literals(text, m.start(), first)):
                keys.update(found)
            else:
                unexplained.append(where)
    keys.update(forwarded_keys(files, *LOAD_READS, unexplained))
    return keys, unexplained


DOC_KEY = re.compile(r"^\|\s*`([a-z0-9_<>]+)`\s*\|", re.MULTILINE)


SCRIPT_SECTION = "## Read by the example farm script"


def keys_documented() -> list[str]:
    """The engine's settings: every documented key but those of the example farm script's own table."""
    return DOC_KEY.findall(DOC.read_text(encoding="utf-8").split(SCRIPT_SECTION)[0])


def test_every_read_site_is_understood():
    _, unexplained = keys_read()
    assert not unexplained, ("settings read with a key this test cannot follow; document the keys in "
                             "docs/SETTINGS.md and add the site to COMPUTED or FORWARDERS here:\n  "
                             + "\n  ".join(unexplained))


def test_every_key_read_is_documented():
    read, _ = keys_read()
    missing = sorted(read - set(keys_documented()))
    assert not missing, "read in src/ but missing from docs/SETTINGS.md: " + ", ".join(missing)


def test_every_documented_key_is_read():
    read, _ = keys_read()
    documented = keys_documented()
    stale = sorted(set(documented) - read)
    assert not stale, "listed in docs/SETTINGS.md but read nowhere in src/: " + ", ".join(stale)
    twice = sorted({k for k in documented if documented.count(k) > 1})
    assert not twice, "listed twice in docs/SETTINGS.md: " + ", ".join(twice)


def test_the_key_extraction_follows_each_kind_of_read():
    # A fixture of the read forms the extraction must follow; each line's key must come out.
    text = strip_comments('''
        constexpr const char* SOME_SETTING = "const_key";
        int a = config::get_int("literal_key", 3);  // config::get("in_a_comment", "")
        auto b = config::get(SOME_SETTING, "x");
        for (const char* key : {"loop_a", "loop_b"}) use(config::get(key, ""));
        std::string url = "https://x//y"; bool c = config::get_bool(
            "after_a_break", false);
        log("quote", '"', "not a call: config::get(\\"in_a_message\\", 1)");
    ''')
    found = {LITERAL.match(call_args(text, m.end() - 1)[0]).group(1)
             for m in READ_CALL.finditer(blank_strings(text)) if LITERAL.match(call_args(text, m.end() - 1)[0])}
    assert found == {"literal_key", "after_a_break"}
    assert loop_literals(text, text.index("config::get(key"), "key") == {"loop_a", "loop_b"}
    assert "in_a_comment" not in text
    assert re.findall(r"\bSOME_SETTING\s*(?:=|\{)\s*\"([^\"\\]*)\"", text) == ["const_key"]


TABLE = REPO / "src" / "config" / "settings.table"
# A table kind and the words docs/SETTINGS.md's Type column may give it.
DOC_TYPES = {"text": {"text"}, "integer": {"integer"}, "decimal": {"decimal"}, "boolean": {"boolean"},
             "hours": {"hours"}, "list": {"list"}, "key": {"key"}, "skill": {"skill"}, "hotkey": {"hotkey"},
             "port": {"port"},
             "choice": {"choice"}, "timing": {"timing"}}


def table_rows() -> dict[str, tuple[str, str]]:
    """name -> (kind, default) of src/config/settings.table, the table the engine's reads judge by."""
    out = {}
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.lstrip().startswith("#"):
            cells = [c.strip() for c in line.split("|")] + [""] * 3
            out[cells[0]] = (cells[1], cells[2])
    return out


def doc_rows() -> dict[str, tuple[str, str]]:
    """name -> (Type, Default) of docs/SETTINGS.md's tables."""
    out = {}
    for line in DOC.read_text(encoding="utf-8").splitlines():
        if line.startswith("| `"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
            out[cells[0].strip("`")] = (cells[3], cells[1])
    return out


def test_the_settings_table_holds_every_documented_setting_and_no_other():
    table, doc = table_rows(), doc_rows()
    assert sorted(set(doc) - set(table)) == [], "documented but missing from src/config/settings.table"
    assert sorted(set(table) - set(doc)) == [], "in src/config/settings.table but not documented"


def test_each_documented_type_and_default_is_the_tables():
    wrong = []
    for name, (kind, default) in table_rows().items():
        doc_type, doc_default = doc_rows()[name]
        if not set(t.strip() for t in doc_type.split("/")) & DOC_TYPES[kind]:
            wrong.append(f"{name}: documented as {doc_type}, read as {kind}")
        if default != "-" and not doc_default.lower().startswith(default.lower()):
            wrong.append(f"{name}: documented default {doc_default}, the engine's {default}")
    assert not wrong, "docs/SETTINGS.md and src/config/settings.table differ:\n  " + "\n  ".join(wrong)
