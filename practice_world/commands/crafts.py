"""The city's craftsmen: the gem craftsman, the forger and the blacksmith. Their lists are _lists.py
panels (no row under the cursor at first, "s" wraps round); quantity dialogs are in-client
boxes (`native` off), as market.py's.

The gem craftsman (`craftsman`, a name beginning "Gem Craftsman"; npcs.py rows `CRAFTSMAN_ROWS`):
- "gem synthesis" says "Choose gems to synthesize" and lists `gems` as "Level <l> <name> <count>";
  with none left the list is the one line "You have no gems available for synthesizing". Enter on a
  row of three or more makes the offer "Synthesize 3 Level <l> <name> into 1 Level <l+1> <name> for
  <fee> arnebia" with the rows "OK to Synthesize" and "Cancel" below it; "OK to Synthesize" uses three
  and adds one of the next level ("Synthesis succeeded"), and the offer closes. Fewer than three:
  "Not enough gems to synthesize".
- "shard synthesis" says "Choose shards to synthesize" and lists `shards` as "Level <l> <name>
  Shard<count>". Enter on a row asks "Press here to enter the number of Level <l> <name> to
  synthesize" in a quantity dialog; n sets of four (4n at most the count) make n gems of that level.

The forger ("Forger Ganjiang"; rows `FORGER_ROWS`): "enhance equipment" says "Equipment
enhancement;press Enter to choose equipment", and Enter opens the forge list. The list (this world's
layout; the game's own is not known) begins with the crystal row "Level 3 Enhance Crystal: <n>", or
"lack of Level 3 Enhance Crystal" with none left, and then for each of `equipment`, its row
"<item>;Enhancement level increased from <l> to <l+1>;costs 300 arnebia", followed (for an item not
worn) by "Equipment Enhance Boost Rune;<n> left" and "Equipment Enhance Protection Rune;<n> left"
while any is left, and "start forging". A worn item reads "<item>;the equipment you are wearing
cannot be enhanced" and has no rows of its own. Enter on a rune row adds the rune to the item's next
forging ("Rune added"); Enter on "start forging" uses a crystal and the added runes and raises the
item one level ("Enhancement succeeded"), or says "lack of Level 3 Enhance Crystal".

The blacksmith ("Blacksmith"; rows `BLACKSMITH_ROWS`): "open socket" says "Choose equipment to
socket" and lists `socketable` as "<item>;sockets 1"; Enter on one says "Socketing <item>".

    crafts.configure(world, gems=[crafts.Gem("Ruby", 2, 5)])
    npcs.configure(world, rows={crafts.CRAFTSMAN: crafts.CRAFTSMAN_ROWS})
"""

from __future__ import annotations

from dataclasses import dataclass, field

from ..areas import area_state, configure_area, hook
from . import _lists, keys

CRAFTSMAN = "Gem Craftsman Ouyang"
FORGER = "Forger Ganjiang"
BLACKSMITH = "Blacksmith"
CRAFTSMAN_ROWS = ["gem synthesis;Synthesize higher-level gems with lower-level gems",
                  "shard synthesis;Use shards to making Enhance Crystals and Gems", "Leave"]
FORGER_ROWS = ["enhance equipment", "Leave"]
BLACKSMITH_ROWS = ["open socket", "Leave"]
NO_GEMS = "You have no gems available for synthesizing"
GEMS, OFFER, SHARDS = "gems: ", "gem offer: ", "shards: "
FORGE_INTRO, FORGE = "forge intro: ", "forge: "
SOCKETS = "sockets: "
CRYSTAL = "Level 3 Enhance Crystal"


@dataclass
class Gem:
    name: str
    level: int
    count: int


@dataclass
class Gear:
    name: str
    level: int
    worn: bool = False
    boost: bool = False                 # a rune added to its next forging
    protect: bool = False


@dataclass
class CraftsArea:
    gems: list[Gem] = field(default_factory=list)
    shards: list[Gem] = field(default_factory=list)
    equipment: list[Gear] = field(default_factory=list)
    crystals: int = 0
    boost_runes: int = 0
    protect_runes: int = 0
    socketable: list[str] = field(default_factory=list)
    native: bool = False                # an in-client box (True: a native field, as shops.py)
    synthesized: list[str] = field(default_factory=list)    # "Level <l> <name>" made, in order
    forged: list[tuple[str, int, bool, bool]] = field(default_factory=list)  # (item, new level, boost, protect)
    socketing: list[str] = field(default_factory=list)
    cur: _lists.Cursor = field(default_factory=_lists.Cursor)
    offer_at: int = -1
    offer_gem: int = -1


def area(state) -> CraftsArea:
    return area_state(state, "crafts", CraftsArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "crafts", fields)


def _gems(a: CraftsArea) -> list[Gem]:
    return [g for g in a.gems if g.count > 0]


def _gem_rows(a: CraftsArea) -> list[str]:
    return [f"Level {g.level} {g.name} {g.count}" for g in _gems(a)] or [NO_GEMS]


def _shard_rows(a: CraftsArea) -> list[str]:
    return [f"Level {g.level} {g.name} Shard{g.count}" for g in a.shards]


def _add_gem(a: CraftsArea, name: str, level: int, n: int) -> None:
    same = next((g for g in a.gems if g.name == name and g.level == level), None)
    if same is None:
        a.gems.append(Gem(name, level, n))
    else:
        same.count += n
    a.synthesized += [f"Level {level} {name}"] * n


def _forge_rows(a: CraftsArea) -> list[tuple[str, Gear | None]]:
    rows: list[tuple[str, Gear | None]] = [
        (f"{CRYSTAL}: {a.crystals}" if a.crystals > 0 else f"lack of {CRYSTAL}", None)]
    for g in a.equipment:
        if g.worn:
            rows.append((f"{g.name};the equipment you are wearing cannot be enhanced", None))
            continue
        rows.append((f"{g.name};Enhancement level increased from {g.level} to {g.level + 1};costs 300 arnebia", None))
        if a.boost_runes > 0:
            rows.append((f"Equipment Enhance Boost Rune;{a.boost_runes} left", g))
        if a.protect_runes > 0:
            rows.append((f"Equipment Enhance Protection Rune;{a.protect_runes} left", g))
        rows.append(("start forging", g))
    return rows


def _synth_shards(ctx, shard: Gem, value: str) -> None:
    a = area(ctx.state)
    n = int(value) if value.isdigit() else 0
    if n <= 0 or 4 * n > shard.count:
        ctx.speak("Not enough shards")
        return
    shard.count -= 4 * n
    _add_gem(a, shard.name, shard.level, n)
    ctx.speak(f"Synthesized {n} Level {shard.level} {shard.name}")


def _forge(ctx, a: CraftsArea, gear: Gear) -> None:
    if a.crystals <= 0:
        ctx.speak(f"lack of {CRYSTAL}")
        return
    a.crystals -= 1
    a.boost_runes -= gear.boost
    a.protect_runes -= gear.protect
    gear.level += 1
    a.forged.append((gear.name, gear.level, gear.boost, gear.protect))
    gear.boost = gear.protect = False
    ctx.speak("Enhancement succeeded")


def _enter(ctx, a: CraftsArea, panel: str, cur: _lists.Cursor) -> None:
    s = ctx.state
    k = keys.area(s)
    if panel == GEMS:
        gems = _gems(a)
        if not 0 <= cur.at < len(gems):
            return
        g = gems[cur.at]
        if g.count < 3:
            ctx.speak("Not enough gems to synthesize")
            return
        a.offer_gem, a.offer_at = a.gems.index(g), -1
        k.panels.append(OFFER + CRAFTSMAN)
        ctx.speak(f"Synthesize 3 Level {g.level} {g.name} into 1 Level {g.level + 1} {g.name} for 200 arnebia")
    elif panel == OFFER:
        rows = ["OK to Synthesize", "Cancel"]
        if a.offer_at < 0:
            return
        k.panels.pop()
        if rows[a.offer_at] == "OK to Synthesize":
            g = a.gems[a.offer_gem]
            g.count -= 3
            _add_gem(a, g.name, g.level + 1, 1)
            ctx.speak("Synthesis succeeded")
    elif panel == SHARDS:
        if 0 <= cur.at < len(a.shards):
            shard = a.shards[cur.at]
            _lists.ask_quantity(ctx, a.native, f"Press here to enter the number of Level {shard.level} {shard.name}"
                                " to synthesize", lambda c, v, shard=shard: _synth_shards(c, shard, v))
    elif panel == FORGE_INTRO:
        _lists.open_panel(ctx, FORGE + FORGER, cur, "Choose equipment")
    elif panel == FORGE:
        rows = _forge_rows(a)
        if not 0 <= cur.at < len(rows) or rows[cur.at][1] is None:
            return
        line, gear = rows[cur.at]
        if line.startswith("Equipment Enhance Boost Rune"):
            gear.boost = True
            ctx.speak("Rune added")
        elif line.startswith("Equipment Enhance Protection Rune"):
            gear.protect = True
            ctx.speak("Rune added")
        else:
            _forge(ctx, a, gear)
    elif panel == SOCKETS:
        if 0 <= cur.at < len(a.socketable):
            a.socketing.append(a.socketable[cur.at])
            ctx.speak(f"Socketing {a.socketable[cur.at]}")


def _rows(a: CraftsArea, panel: str) -> list[str]:
    if panel == GEMS:
        return _gem_rows(a)
    if panel == SHARDS:
        return _shard_rows(a)
    if panel == FORGE:
        return [line for line, _ in _forge_rows(a)]
    if panel == SOCKETS:
        return [f"{n};sockets 1" for n in a.socketable]
    return []


OPENED_BY = {
    (CRAFTSMAN, CRAFTSMAN_ROWS[0]): (GEMS, "Choose gems to synthesize"),
    (CRAFTSMAN, CRAFTSMAN_ROWS[1]): (SHARDS, "Choose shards to synthesize"),
    (FORGER, "enhance equipment"): (FORGE_INTRO, "Equipment enhancement;press Enter to choose equipment"),
    (BLACKSMITH, "open socket"): (SOCKETS, "Choose equipment to socket"),
}


@hook("key", panels=(GEMS, OFFER, SHARDS, FORGE_INTRO, FORGE, SOCKETS), keys={_lists.VK_ENTER})
def crafts_key(ctx, ev) -> None:
    if not keys.reaches_panels(ctx, ev):
        return
    s, a = ctx.state, area(ctx.state)
    top = keys.top_panel(s) or ""
    panel = next((p for p in (GEMS, OFFER, SHARDS, FORGE_INTRO, FORGE, SOCKETS) if top.startswith(p)), None)
    if panel is None:
        picked = _lists.fresh_pick(ctx, ev, a.cur)
        if picked in OPENED_BY:
            prefix, title = OPENED_BY[picked]
            _lists.open_panel(ctx, prefix + picked[0], a.cur, title)
            if prefix == GEMS and not _gems(a):
                a.cur.at = 0            # the one line is the list
        return
    if _lists.is_step(ev):
        if panel == OFFER:
            keys.area(s).held.discard(ev.vk)
            rows = ["OK to Synthesize", "Cancel"]
            a.offer_at = (a.offer_at + (1 if ev.vk == _lists.VK_S else -1)) % len(rows) if a.offer_at >= 0 else 0
            ctx.speak(rows[a.offer_at])
        else:
            _lists.step(ctx, ev, a.cur, _rows(a, panel))
    elif ev.vk == _lists.VK_ENTER:
        _enter(ctx, a, panel, a.cur)
