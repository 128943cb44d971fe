"""corvel: the script API, for editors (signatures and short notes).

    from corvel import *

Times a script sees or passes are time.monotonic() readings. A test checks that this file names
exactly corvel.__all__ and that each function's parameters are the module's own.
"""

from __future__ import annotations

import os
import re
from typing import Any, Callable, Protocol, TypeVar

_F = TypeVar("_F", bound=Callable[..., Any])

__all__ = [
    "start", "stop", "keypress", "keydown", "keyup", "type_string", "type_unicode", "type_digits",
    "type_digits_to_hwnd", "paste_text", "set_keyboard_delay", "on_speech", "add_handler", "remove_handler",
    "clear_handlers", "wait_for", "last_spoken", "recent_speech", "inject_speech", "start_health_monitor",
    "stop_health_monitor", "enable_regen", "disable_regen", "enable_pet_regen", "disable_pet_regen",
    "enable_pet_food", "disable_pet_food", "travel_to", "can_walk_to", "current_map_id", "reachable_from",
    "goposition", "goposition_map", "current_position", "current_map", "load_mapwall", "declare_wall_alias",
    "walk_off_map", "verify_position_readable", "enable_wall_recording", "disable_wall_recording",
    "compile_and_save", "maybe_compile", "declare_exit_region", "farm_patrol", "enable_hazard_escape",
    "disable_hazard_escape", "enable_mob_hunt", "disable_mob_hunt", "map_explorer", "open_game_window",
    "focus_game", "is_game_running", "find_game_window", "timewait", "sleep", "set_interval", "del_interval",
    "clear_intervals", "enable_obstacles", "disable_obstacles", "clear_obstacles", "playfile", "speak",
    "entry", "run_script", "check_abort", "enable_mount", "disable_mount", "activate_pet", "get_char_name",
    "get_char_info", "auto_accept_team", "clear_bag", "create_team", "xp_card_pause", "xp_card_resume",
    "xp_card_auto_pause", "xp_card_auto_resume", "menu_search", "find_object", "enable_enemy_mode",
    "get_current_target", "enable_attack", "disable_attack", "enable_nav_attack", "disable_nav_attack",
    "enable_single_target_attack", "disable_single_target_attack", "set_speed_attack", "set_attack_type",
    "attack", "enable_melee", "disable_melee", "ignore_mob", "clear_ignored_mobs", "open_market",
    "search_items", "enable_clearbag", "disable_clearbag", "enable_key_esc", "disable_key_esc",
    "set_movement_bounds", "start_random_going", "stop_random_going", "enable_xp_control", "disable_xp_control",
    "stop_go", "start_go", "sell_collection", "sell_fragments", "master_synth", "master_synth_frag",
    "master_weapons", "make_socket", "enable_repair", "disable_repair", "take_from_storage",
    "deposit_to_storage", "enable_auto_chest", "disable_auto_chest", "enable_auto_close_menus",
    "disable_auto_close_menus", "enable_auto_reply", "disable_auto_reply", "enable_gang_recruit",
    "disable_gang_recruit", "enable_team_add", "disable_team_add", "team_startup_check", "quit_game",
    "set_fusion_beast", "enable_auto_resurrect", "disable_auto_resurrect", "auto_restock",
    "assign_potions_to_hotkeys", "repair_item_name", "enable_restart", "disable_restart", "start_game",
    "scan_potions", "get_hp", "get_mp",
    "get_pet_hp", "get_pet_mp", "get_potion_counts", "add_potion_counts", "enable_pet_auto_activate",
    "disable_pet_auto_activate", "cfg_get", "cfg_int", "cfg_float", "cfg_bool", "cfg_list", "cfg_set",
    "cfg_load", "is_background_mode", "hotkey_display", "info_lock", "query_lock",
]


class _Match(Protocol):
    """One match of a speech pattern in a game line (the parts of re.Match scripts use)."""
    string: str
    lastindex: int | None
    def group(self, *groups: int | str) -> Any: ...
    def __getitem__(self, group: int | str) -> str | None: ...
    def groups(self, default: Any = None) -> tuple[Any, ...]: ...
    def groupdict(self, default: Any = None) -> dict[str, Any]: ...
    def start(self, group: int | str = 0) -> int: ...
    def end(self, group: int | str = 0) -> int: ...
    def span(self, group: int | str = 0) -> tuple[int, int]: ...


class _Pattern(Protocol):
    """A compiled speech pattern (what add_handler returns)."""
    pattern: str
    flags: int
    groups: int
    def search(self, string: str) -> _Match | None: ...
    def match(self, string: str) -> _Match | None: ...
    def fullmatch(self, string: str) -> _Match | None: ...


class _TargetLine(Protocol):
    """A spoken target line: the name, the health field's number (HP or a percentage) and the yards."""
    name: str
    hp: int
    yards: int


class _Lock(Protocol):
    """A lock shared with the engine's own threads (threading.Lock / RLock semantics)."""
    def acquire(self, blocking: bool = True, timeout: float = -1) -> bool: ...
    def release(self) -> None: ...
    def locked(self) -> bool: ...
    def __enter__(self) -> bool: ...
    def __exit__(self, *exc: object) -> None: ...


_PatternArg = str | re.Pattern[str] | _Pattern


# ---- run life -------------------------------------------------------------------------------------

def start(character_cfg: str | None = None, speech_mode: str | None = None) -> None:
    """Start all bot subsystems. Call this at the top of every script before doing anything else."""
def stop() -> None:
    """Stop all bot subsystems cleanly."""
def start_health_monitor() -> None:
    """Start the health thread (corvel-health) unless it runs; start() does this for every run."""
def stop_health_monitor() -> None:
    """Let the health thread run out at the end of its cycle."""
def enable_regen() -> None:
    """Character care on: the R poll, the character's potions and the heal decision."""
def disable_regen() -> None:
    """Character care off (from the health thread's next cycle)."""
def enable_pet_regen() -> None:
    """Pet care on: the pet poll and the pet's potions."""
def disable_pet_regen() -> None:
    """Pet care off."""
def enable_pet_food() -> None:
    """Pet feeding on."""
def disable_pet_food() -> None:
    """Pet feeding off."""
def get_hp() -> int:
    """The character's last accepted HP; 0 before the first reading of the run."""
def get_mp() -> int:
    """The character's last accepted MP; 0 before the first reading of the run."""
def get_pet_hp() -> int:
    """The pet's last accepted HP; 0 before the first reading."""
def get_pet_mp() -> int:
    """The pet's last accepted MP; 0 before the first reading."""
def get_potion_counts() -> dict[str, int]:
    """The potion counts by slot ("hp", "mp", "pet_hp", "pet_mp"); -1 means never read."""
def add_potion_counts(hp: int = 0, mp: int = 0, pet_hp: int = 0, pet_mp: int = 0, rice_roll: int = 0,
                      repair: int = 0, plasma: int = 0) -> None:
    """Credit purchased quantities to the stored counts (a count never read stays -1)."""
def scan_potions() -> dict[str, int]:
    """Walk the bag's Potion and Food list and store every potion count at once; {} while the boss is up."""
def enable_pet_auto_activate() -> None:
    """Re-summon the pet when it dies or goes missing (also turns pet care and feeding on)."""
def disable_pet_auto_activate() -> None:
    """Stop re-summoning the pet (pet care and feeding stay as they are)."""
def timewait(seconds: float) -> None:
    """Pause the script for `seconds`, pumping check_abort (Ctrl-C ends it at once)."""
def sleep(seconds: float) -> None:
    """Alias for timewait."""
def check_abort() -> None:
    """Raise SystemExit('Script aborted by user.') once the run is aborted, or 'The bot stopped the run: <what it said>' once the bot stopped it itself; hold while paused."""
def speak(text: str) -> None:
    """Say the text through the screen reader (or print it as '[speak] <text>')."""
def playfile(filepath: str) -> None:
    """Play a sound file without waiting for it (a relative path lies below the root folder)."""
def start_game(exe_path: str | None = None) -> bool:
    """Launch the game client in its folder; True when a process was started."""
def enable_restart(exe_path: str | None = None) -> None:
    """Relaunch the game when it closes or freezes, and log back in, for the rest of the run."""
def disable_restart() -> None:
    """Stop relaunching the game."""
def is_background_mode() -> bool:
    """Whether background mode is on."""
def hotkey_display(hk: str) -> str:
    """Human-friendly label for a hotkey text: 'ctrl+f12' -> 'Ctrl+F12'."""

# ---- script chores ----------------------------------------------------------------------------------

def run_script(script_path: str | os.PathLike[str]) -> None:
    """Run another script (relative paths under <root>/scripts) with the whole script API bound in it."""
def entry(prompt: str = "") -> str:
    """Say the prompt, show '[entry] <prompt>: ' and return the line typed, stripped (EOFError at end of input)."""
def set_interval(name: str, key_or_func: str | Callable[[], Any], seconds: float) -> None:
    """Repeat a key press or a call every `seconds` in the background, under a name (replacing that name's)."""
def del_interval(name: str) -> None:
    """Cancel the named interval; an unknown name is ignored."""
def clear_intervals() -> None:
    """Cancel every interval."""
def enable_obstacles(*args: str, key: str = "space") -> None:
    """Raise the obstacle flag whenever the game speaks one of these words (key is accepted and unused)."""
def disable_obstacles() -> None:
    """Forget the words and stop listening."""
def clear_obstacles() -> None:
    """Forget the words; the words given before still count until the next enable_obstacles."""

# ---- keys and text --------------------------------------------------------------------------------

def keypress(key_combo: str, navigate_to: str | None = None, delay_down: float | None = None,
             delay_up: float | None = None) -> None:
    """Press a key or combination ("ctrl+f5"); with navigate_to, press until the game says that text."""
def keydown(key: str) -> None:
    """Hold a key down until keyup (or the end of the run)."""
def keyup(key: str) -> None: ...
def type_string(text: str, char_delay: float = 0.05) -> None: ...
def type_unicode(text: str, char_delay: float = 0.05) -> None: ...
def type_digits(value: object, char_delay: float = 0.04, route: str | None = None) -> str:
    """Type the digits of value into the focused field; returns the route that took them."""
def type_digits_to_hwnd(value: object, char_delay: float = 0.04) -> None: ...
def paste_text(text: str) -> None: ...
def set_keyboard_delay(down_ms: float, up_ms: float) -> None:
    """Press timing: how long a key stays down and the pause after it comes up, in milliseconds."""

# ---- speech ---------------------------------------------------------------------------------------

def on_speech(pattern: _PatternArg, flags: int = 2) -> Callable[[_F], _F]:
    """Decorator: call the function with the match for every game line the pattern finds."""
def add_handler(pattern: _PatternArg, callback: Callable[[_Match], object], flags: int = 2) -> _Pattern: ...
def remove_handler(pattern_or_compiled: _PatternArg) -> None: ...
def clear_handlers() -> None: ...
def wait_for(pattern: _PatternArg, timeout: float | None = 30.0, flags: int = 2,
             lookback: float | None = 0) -> _Match | None:
    """The next game line the pattern finds (or one of the last `lookback` seconds); None after timeout."""
def last_spoken() -> str: ...
def recent_speech(within_seconds: float = 2.0) -> list[str]: ...
def inject_speech(text: str) -> None:
    """Hand a line to the speech handlers as if the game had said it."""

# ---- travel between maps --------------------------------------------------------------------------

def travel_to(dest: int | str, timeout_per_hop: float = 240.0, retries: int = 2) -> bool:
    """Walk to another map (an id, or a name the map index knows) over the portal graph; every crossing
    is confirmed by the game's map id, and a crossing that will not take ends the trip with False. A game
    being relaunched (its login and the grace after it) is waited for, up to 10 minutes, and the trip goes
    on from where the character stands once it is back."""
def can_walk_to(dest: int | str, src: int | None = None) -> bool:
    """Whether dest can be reached on foot from src (the current map when None)."""
def current_map_id() -> int | None:
    """The id of the map the character stands on, or None."""
def reachable_from(src: int) -> set[int]:
    """Every map id reachable on foot from src, src included."""

# ---- position and walls ---------------------------------------------------------------------------

def goposition(x: int, y: int, speed: float | None = None, timeout: float = 300.0) -> bool:
    """Navigate to (x, y) using A* pathfinding over the loaded wall file."""
def goposition_map(positions: list[tuple[int, int]], speed: float | None = None) -> None:
    """Walk to each (x, y) of the list in turn; a tile that fails does not stop the list."""
def walk_off_map(direction: str = "left", timeout: float = 45.0) -> bool:
    """Hold a direction key until the character crosses into the neighbouring map."""

def current_position() -> tuple[int, int]: ...
def current_map() -> str: ...
def load_mapwall(filename: str) -> None: ...
def declare_wall_alias(map_name: str, file_name: str) -> None: ...
def verify_position_readable(tries: int = 5, settle: float = 45.0) -> bool: ...
def enable_wall_recording(region: str | None = None, live: bool = True) -> None: ...
def disable_wall_recording() -> None: ...
def compile_and_save(region: str | None = None) -> int: ...
def maybe_compile() -> None: ...
def declare_exit_region(region: str | None, x0: int, x1: int, y0: int, y1: int) -> None: ...

# ---- the farm patrol --------------------------------------------------------------------------------

def farm_patrol(region: str, on_off_map: Callable[[], Any] | None = None,
                on_restock: Callable[[], Any] | None = None, camp: str | tuple[int, int] | None = None,
                watchdog_min: float | None = None, sweep_step: int | None = None, edge_inset: int | None = None,
                leg_timeout: float = 120, bounds: tuple[int, int, int, int] | None = None,
                stop_when: Callable[[], Any] | None = None,
                patrol_points: list[tuple[int, int]] | None = None) -> str:
    """Farm one map until the run ends; returns 'stop_when' when the script's stop condition fires.

    region is a word of the farm map's name ("Quarry" farms "Old Quarry"). The patrol only walks: arm
    before it what fights and heals, enable_single_target_attack() (the combat worker), enable_regen()
    and, to walk to the monsters it sees, enable_mob_hunt(region). For an unattended farm also pass:
    stop_when, a check the loop asks between legs (its only normal return); on_restock, called every few
    seconds between legs (typically lambda: auto_restock(..., scan_first=False)); on_off_map, which walks
    the character back onto the farm map after a trip or a death and answers whether it is back (without
    it, or when it keeps failing, the patrol waits and stops the bot once watchdog_min minutes, the
    setting patrol_watchdog_min, default 20, pass without progress, as it does when nothing is killed
    and the character does not move). Deaths need enable_auto_resurrect(); the patrol waits while a
    recovery runs. Every other end raises SystemExit."""

# ---- hazards and the map explorer ----------------------------------------------------------------------

def enable_hazard_escape(*args: tuple[Any, Any, Any, Any], interval: float = 1.5, clearance: Any = 0,
                         region: str | None = None) -> None:
    """Arm the hazard rectangles given as args, each (x0, x1, y0, y1): standing in one walks the character out."""
def disable_hazard_escape() -> None:
    """Disarm the hazard escape (the zones stay)."""
def map_explorer(region: str, bounds: tuple[int, int, int, int] = (0, 400, 0, 400), leg_timeout: float = 8,
                 save_every: int = 40, stuck_min: float = 8, mount: bool = False,
                 on_off_map: Callable[[], Any] | None = None, resurrect_evt: Any = None) -> None:
    """Walk the whole map inside bounds so the wall recorder learns it (arm wall recording first)."""

# ---- mob hunting ---------------------------------------------------------------------------------------

def enable_mob_hunt(region: str | None = None, ignore_names: list[str] | None = None) -> bool:
    """Turn mob hunting on for the region; False when mob vision could not come up."""
def disable_mob_hunt() -> None:
    """Turn mob hunting off."""

# ---- the game window and the character --------------------------------------------------------------

def open_game_window(check_attack_mode: bool = True) -> None: ...
def focus_game(title_hint: str | None = None, retries: int = 10, retry_delay: float = 1.0) -> bool: ...
def is_game_running(title_hint: str | None = None) -> bool: ...
def find_game_window(title_hint: str | None = None) -> int: ...
def get_char_name() -> str: ...
def get_char_info() -> dict[str, Any]: ...
def enable_mount(fusion_name: str = "") -> bool:
    """Summon a mount from the bag's fusion beasts (the row holding fusion_name, when given)."""
def disable_mount() -> bool:
    """Dismiss the mount from the bag's fusion beasts; False when the category was not found."""
def activate_pet(pet_name: str) -> bool | tuple[str, int] | int | float:
    """Summon the named pet: True, False, ('active', hp) when it is out, or the seconds of its cooldown."""
def clear_bag() -> None:
    """Discard every bag row that holds a name listed in clearbag.txt (beside the root folder)."""
def xp_card_pause(lock_timeout: float | None = None) -> bool:
    """Pause the running XP card from the character panel; True when it is paused now."""
def xp_card_resume(lock_timeout: float | None = None) -> bool:
    """Resume a paused XP card; True when it runs now."""
def xp_card_auto_pause() -> None:
    """With use_xp_card on: pause the card unless it already is (one flow at a time)."""
def xp_card_auto_resume() -> None:
    """With use_xp_card on: resume the card unless it already runs (one flow at a time)."""
def set_fusion_beast(mounted: bool) -> bool:
    """Mount (True) or dismount (False) the fusion beast; True when the character is now so."""

# ---- menus, the radar and walking stops ---------------------------------------------------------------

def menu_search(search_text: str, nav_key: str = "s", max_steps: int = 50, confirm_key: str = "enter") -> bool:
    """Step through the open menu with nav_key until a spoken row holds search_text, then confirm it."""
def find_object(name: str, depth: int = 10, timeout: float = 30.0, mode: str | None = None) -> bool:
    """Select a nearby NPC or object by name with the target keys; True when close enough to talk to."""
def enable_enemy_mode() -> bool:
    """Step the radar with "v" until the game says enemies."""
def stop_go() -> None:
    """Stop all walking at once and release the direction keys."""
def start_go() -> None:
    """Let walking move the character again after stop_go."""

# ---- combat -----------------------------------------------------------------------------------------

def get_current_target() -> _TargetLine | None:
    """The target line the game spoke last, parsed; None when the last line is no target line."""
def enable_attack() -> None: ...
def disable_attack() -> None:
    """No attack path presses an attack key until enable_attack (kept across runs)."""
def set_speed_attack(seconds: float) -> None:
    """The pause between attack presses."""
def set_attack_type(mode: int) -> None: ...
def attack(keys: list[str] | None = None, hold_alt: bool | None = None) -> None:
    """One swing: each key (default: the setting keys_attack) with the attack pause after it."""
def enable_melee() -> None: ...
def disable_melee() -> None: ...
def ignore_mob(*names: str) -> None:
    """Never attack a target whose name contains one of the names (case ignored)."""
def clear_ignored_mobs() -> None: ...
def enable_single_target_attack() -> None:
    """Arm the combat worker: it picks, binds and fights monsters in the background until disarmed."""
def disable_single_target_attack() -> None: ...


class _ResurrectEvent(Protocol):
    """Set while no death recovery runs; cleared from an accepted death until its recovery has ended."""
    _on_resume: Any
    def is_set(self) -> bool: ...
    def wait(self, timeout: float | None = None) -> bool: ...
    def set(self) -> None: ...
    def clear(self) -> None: ...


def enable_auto_resurrect(on_resume: Callable[[], Any] | None = None) -> _ResurrectEvent:
    """Recover from deaths: scripts/mortal.py respawns, then on_resume() runs; armed again, the routine
    is replaced on the same event.

    The root folder's scripts/mortal.py must exist: it is run (with the script API) to choose the
    respawn on the game's respawn menu, and run again when the character dies on the way back. A death
    stops the walking, the combat worker and the health thread's care; when the recovery ends, healing
    and pet care come back as they were, but the combat worker does not: on_resume must arm it again
    (enable_single_target_attack()) and do whatever else the farm needs after a respawn in the city,
    such as a restock trip and the walk back to the farm map (or leave that walk to farm_patrol's
    on_off_map). The returned event is clear while a recovery runs. A death on the way back ends every
    walk at once and is respawned once the routine returns; the routine is not called again, so the
    patrol's on_off_map brings the farm back from the city.

        home = current_map_id()                     # the farm map
        def back_to_farm():
            enable_regen(); enable_enemy_mode(); enable_single_target_attack()
            enable_mob_hunt("Quarry")
            return travel_to(home)                  # False: the patrol routes on from where it stands
        enable_auto_resurrect(back_to_farm)
        farm_patrol("Quarry", on_off_map=back_to_farm)
    """


def disable_auto_resurrect() -> None: ...
def quit_game(timeout: float = 60.0) -> bool:
    """Hold Escape until the game window is gone; True once it is (also when there was none)."""
def enable_auto_close_menus() -> None:
    """Answer each unexpected pop-up (battle report, invitation, friend request, ...) with one Escape."""
def disable_auto_close_menus() -> None: ...
def enable_auto_reply(reply_text: str | None = None, own_name: str | None = None) -> None:
    """Answer private messages with one fixed reply, at most once per sender every 5 minutes."""
def disable_auto_reply() -> None: ...
def enable_gang_recruit(interval_min: float | None = None) -> None:
    """Post the broadcast_messages into public chat in turn, one every interval_min minutes (at least 5)."""
def disable_gang_recruit() -> None: ...
def enable_team_add() -> None:
    """Take a player who applied into the team when they whisper the team_add_phrase."""
def disable_team_add() -> None: ...
def team_startup_check() -> None:
    """Open the action menu once and say so when the character leads no team."""
def auto_accept_team(timeout: float = 30.0) -> bool:
    """Wait for a team invitation (0: without bound) and accept it."""
def create_team(team_name: str = "") -> bool:
    """Create a team through the Action menu (the setting team_name, "botteam", when no name is given)."""
def enable_nav_attack(timeout: float = 0.05) -> None:
    """Cycle the target keys in the background and swing once at every target not ignored."""
def disable_nav_attack() -> None: ...
def enable_key_esc(interval_sec: float = 10.0) -> None:
    """Press Escape now and then every interval_sec seconds (not while a menu flow runs)."""
def disable_key_esc() -> None: ...
def set_movement_bounds(x1: int, x2: int, y1: int, y2: int) -> None:
    """The tile box of the random walk, ends included."""
def start_random_going(direction_update: float = 3.0) -> None:
    """Walk to random tiles of the box, pausing direction_update seconds after each walk."""
def stop_random_going() -> None: ...
def enable_xp_control(min_xp: int, check_every: float = 60.0) -> None:
    """Stop the run once the experience still needed for the next level is at most min_xp."""
def disable_xp_control() -> None: ...

# ---- the bag ------------------------------------------------------------------------------------------

def enable_clearbag() -> None:
    """Quit the game (or book a bag-clearing errand) when the game says overweight in the field."""
def disable_clearbag() -> None: ...
def enable_auto_chest() -> None:
    """Walk to and open every chest the game announces, one at a time."""
def disable_auto_chest() -> None: ...

# ---- trade at city NPCs ---------------------------------------------------------------------------

def open_market(category: str = "All goods") -> bool:
    """Open the marketplace's goods list in one category; True when the category was heard."""
def search_items(*item_names: str, category: str = "All goods") -> None:
    """Page the goods list for each name in turn and say "Found: " or "Not found: " with it."""
def sell_collection(npc_type: str = "fish") -> bool:
    """Sell every fish pile ("fish") or herb pile (anything else) to its buyer; True when all were sold."""
def sell_fragments(*names: str) -> bool:
    """Sell every shard pile holding one of the names at the shard market; True when the walk ran."""
def master_synth(max_level: int = 6) -> bool:
    """Synthesise gems three by three below max_level at the gem craftsman; True when the walk ran."""
def master_synth_frag() -> bool:
    """Turn every full set of four shards into a gem at the gem craftsman; True when the walk ran."""
def master_weapons(target_level: int = 5, use_boost_rune: bool = False, use_protect_rune: bool = False) -> bool:
    """Forge every item whose next level is at most target_level at the forger; True when the walk ran."""
def make_socket(item_name: str = "") -> bool:
    """Open the blacksmith's socket menu and pick the item's row in it; True once the menu opened."""
def enable_repair(mode: int = 1) -> None:
    """Repair on the game's damage warning: 1 through the repair-all dialog, 2 item by item (and broken
    items are repaired and worn again), 0 ends the run; a negative mode switches repair off."""
def disable_repair() -> None:
    """Switch repair off; a repair under way runs to its end."""
def take_from_storage(item_name: str, qty: int = 0) -> bool:
    """Take an item (all of it when qty is 0 or less) out of the storehouse; True when the game took it."""
def deposit_to_storage(item_name: str, qty: int = 0) -> bool:
    """Put a bag item (all of it when qty is 0 or less) into the storehouse; True when it said "deposited"."""


# ---- restocking --------------------------------------------------------------------------------------

def auto_restock(take_qty: str | None = None, restock_min: int | None = None, storage_x: int = 68,
                 storage_y: int = 167, pharmacy_x: int = 45, pharmacy_y: int = 142, storage_npc: str | None = None,
                 pharmacy_npc: str | None = None, grocer_npc: str | None = None, grocer_x: int | None = None,
                 grocer_y: int | None = None, city_exit_map: str | None = None, city_exit_x: int = 4,
                 city_exit_y: int = 25, city_exit_dir: str = "left", scan_first: bool = True,
                 exit_route: Callable[[], Any] | None = None, npc_map: str | None = None) -> bool:
    """Run up to restock_max_attempts restock trips (leave the farm, prove the city, storehouse, shard sale, pharmacy, grocer, rebind); True once supplies are handled. Every parameter may be given by position or by name.

    What a trip needs from its caller: the city, and a way to it. npc_map (else the setting
    restock_npc_map) names the city map: the trip proves it arrived there and fails when it did not.
    The way off the farm is one of: city_exit_map (a word of the FARM map's name, not the city's) with
    city_exit_x, city_exit_y (a reachable edge tile of the farm) and city_exit_dir (the side to step
    off: left/west, right/east, up/north, down/south); exit_route, a callable that walks from a farm
    further away to the city; or neither, and then the trip walks to the city map by the map atlas
    (scripts/wall/portals.json), door by door. With neither a way nor a city map it refuses (said once
    a run) and answers False: it never shops where it stands without knowing where that is. A start-up
    scan that counted nothing ("Bag scan failed") answers False too. The NPC tiles and names default
    to those of High climbing grassland's city: the storehouse at 68, 167, "Potion Merchant Magnus" at
    45, 142 and "Grocer Sam" at the settings grocer_x, grocer_y (29, 142). Every other city's differ
    (the practice world's Brightwater has them at 60, 45, 64, 45 and 70, 50, as examples/config.ini
    writes them): pass the storage_*, pharmacy_* and grocer_* of the city the trip goes to (a chain
    table's "restock" entry holds them). take_qty and restock_min have no effect: the settings
    restock_<item>_min and restock_<item>_stock decide what is bought (docs/SETTINGS.md). From the
    patrol's on_restock hook pass scan_first=False (counts kept in memory, no bag walk each time).
    The combat worker is switched off for the trip and on again after it. Called while the game is
    being relaunched and logged back in (a resume after a crash), it waits for the game to be back, at
    most 10 minutes, and then makes the trip."""
def assign_potions_to_hotkeys() -> int:
    """Walk the bag's list, bind each potion and supply to its hotkey and publish the counts seen; the chords pressed."""
def repair_item_name(mode: int | None = None, level: int | None = None) -> str:
    """The repair tool for a repair mode (1 toolbox, 2 plier) and character level; "" when repair is off."""

# ---- settings ---------------------------------------------------------------------------------------

def cfg_get(key: str, fallback: Any = None) -> Any: ...
def cfg_int(key: str, fallback: Any = 0) -> Any: ...
def cfg_float(key: str, fallback: Any = 0.0) -> Any: ...
def cfg_bool(key: str, fallback: Any = False) -> bool: ...
def cfg_list(key: str, sep: str = "|", fallback: Any = None, cast: Callable[[str], Any] | None = None,
             autodetect: bool = True) -> Any: ...
def cfg_set(key: str, value: Any) -> None: ...
def cfg_load(character_cfg: str | os.PathLike[str] | None = None) -> dict[str, str]:
    """Rebuild the settings from config.ini and the optional profile; returns a dict snapshot."""

# ---- shared locks -----------------------------------------------------------------------------------

info_lock: _Lock
query_lock: _Lock

# ---- script-facing submodules -----------------------------------------------------------------------
# The submodules a farm script or a launcher uses beside the names above, reached as corvel.config,
# `from corvel import chain`, ... Each is written as a class whose members are the module's own.

def world_is_loaded() -> bool | None:
    """True when a character is in the game world, False at a login or character-select screen, None
    when it cannot tell. Not in __all__: reached as corvel.world_is_loaded()."""


class _ConfigModule:
    """corvel.config: the settings store (config.ini and a character profile merged into one flat,
    case-insensitive key space). Every key the engine reads: docs/SETTINGS.md."""
    MAX_ATTACK_SKILLS: int
    @staticmethod
    def get(key: str, fallback: Any = None) -> Any: ...
    @staticmethod
    def get_int(key: str, fallback: Any = 0) -> Any: ...
    @staticmethod
    def get_float(key: str, fallback: Any = 0.0) -> Any: ...
    @staticmethod
    def get_bool(key: str, fallback: Any = False) -> bool: ...
    @staticmethod
    def get_list(key: str, sep: str = "|", fallback: Any = None, cast: Callable[[str], Any] | None = None,
                 autodetect: bool = True) -> Any: ...
    @staticmethod
    def get_hours(key: str, fallback: Any = 0.0) -> Any:
        """A duration setting in hours: 6.5, 6,5, 6:30, 6h30, 390m (a bare number above 24 is minutes)."""
    @staticmethod
    def parse_hours(value: Any, fallback: Any = 0.0) -> Any: ...
    @staticmethod
    def re_split_list(value: Any) -> list[str]: ...
    @staticmethod
    def set(key: str, value: Any) -> None:
        """Write one key of the live settings; no file is touched."""
    @staticmethod
    def load(character_cfg: str | os.PathLike[str] | None = None) -> dict[str, str]: ...
    @staticmethod
    def save_key(key: str, value: Any, section: str, path: str | os.PathLike[str] | None = None) -> bool:
        """Rewrite one key line of a section of config.ini (or of path), keeping every other line."""
    @staticmethod
    def read_file(path: str | os.PathLike[str]) -> dict[str, str]:
        """A profile's settings, flattened; {} when it cannot be read."""


class _ConfigcheckModule:
    """corvel.configcheck: the settings check a launcher runs and says before a run."""
    @staticmethod
    def check(cfg: Any = None) -> tuple[list[str], list[str]]:
        """(problems, notes) in the client_language; cfg, when given, offers get, get_int and get_bool."""
    @staticmethod
    def summary(cfg: Any = None, limit: int | None = 3) -> str:
        """One line for speech: "Settings look fine.", the first note, or the problem count and the first
        limit problems."""


class _SessionLogModule:
    """corvel.session_log: one dated session log and one speech transcript per run, under logs/<day>/.
    A launcher brackets each run with begin and end."""
    @staticmethod
    def begin(script_name: Any = None) -> os.PathLike[str] | None:
        """Close the previous run, prune old day folders (log_keep_days), open this run's session log
        <HH-MM-SS>[_<script>].log and transcript .speech.log; the session log's path or None."""
    @staticmethod
    def end() -> None:
        """Write the logger's tail and close this run's two files."""
    @staticmethod
    def current_path() -> os.PathLike[str] | None: ...
    @staticmethod
    def current_speech_path() -> os.PathLike[str] | None: ...
    @staticmethod
    def speech_line(text: str) -> None: ...


class _ReportModule:
    """corvel.report: the problem report (logs, settings with secrets removed) for the web service."""
    @staticmethod
    def build(description: Any, dest: Any = None) -> Any:
        """Write the archive; its path (dest, else cache/report.zip)."""
    @staticmethod
    def send(description: Any) -> dict[str, Any]:
        """Build and upload the archive: {'ok': bool, 'bundle': path text, 'error': text}."""


class _UpdaterModule:
    """corvel.updater: updates staged in the updates folder for the launcher's update step."""
    PENDING_NAME: str
    @staticmethod
    def pending() -> Any:
        """The staged update's record (PENDING.json), or None."""
    @staticmethod
    def staging_dir() -> os.PathLike[str]:
        """<root>/updates, made (with its parents) when missing."""
    @staticmethod
    def enabled() -> bool: ...
    @staticmethod
    def current_version() -> str: ...
    @staticmethod
    def check_and_stage(hello: dict[str, Any]) -> bool:
        """Given hello()'s answer, stages a newer verified build in the updates folder; True when one
        waits. A failed download or check is logged and gives False."""


class _VersionModule:
    BOT_VERSION: str


class _RootModule:
    BOT_ROOT: str


_Tile = tuple[int, int]
_Rect = tuple[int, int, int, int]   # x0, x1, y0, y1, both ends included
_MapPair = tuple[str, str]          # (source map, destination map)


class _ChainTableKeys(Protocol):
    """The keys of a chain table (a mapping; optional keys may be left out and read as empty):

    hubs           list of map names: the restock cities, the first the primary (wins over hub)
    hub            map name: the one restock city (when there is no hubs)
    ids            map name -> the game's map id, for every map of the chain (required)
    routes         target, or (hub, target) -> the maps from a hub to the target, hub first (required)
    exits          (source, destination) -> (x, y, direction): the exit tile on the source map and the
                   side walked off, "north", "south", "east" or "west" (required, both ways)
    staging        (source, destination) -> tiles walked before the exit is approached
    passages       (source, destination) -> a corridor walked tile by tile before the exit
    restock        auto_restock's NPC keywords (storage_x, storage_y, storage_npc, pharmacy_x,
                   pharmacy_y, pharmacy_npc, grocer_x, grocer_y, grocer_npc), or hub -> such a set
    bounds         target -> the farming box (x0, x1, y0, y1) handed to the patrol
    patrol_points  target -> a pinned patrol circuit
    ping_pong      target -> True: the circuit is walked out and back
    same_name      map -> (the name the game announces, a test (x, y) -> bool true on this map)
    wall_aliases   map -> the wall file its walls are loaded from
    exit_regions   map -> its exit strips, rectangles routes keep out of
    monsters       map -> the species farmed there

    An example, a farm one crossing south of its city:

    {"hub": "Fertile Wilds",
     "ids": {"Fertile Wilds": 1061, "Polson Wetland": 5141},
     "routes": {"Polson Wetland": ["Fertile Wilds", "Polson Wetland"]},
     "exits": {("Fertile Wilds", "Polson Wetland"): (312, 297, "south"),
               ("Polson Wetland", "Fertile Wilds"): (5, 4, "north")},
     "restock": {"storage_x": 66, "storage_y": 130, "storage_npc": "Ansible Space-Time Storehouse",
                 "pharmacy_x": 85, "pharmacy_y": 113, "pharmacy_npc": "Apothecary Zoma",
                 "grocer_x": 107, "grocer_y": 113, "grocer_npc": "Grocer Henry"},
     "bounds": {"Polson Wetland": (10, 385, 10, 385)},
     "monsters": {"Polson Wetland": ["Purple Toad", "Mud Slime"]}}
    """
    hubs: list[str]
    hub: str
    ids: dict[str, int]
    routes: dict[str | _MapPair, list[str]]
    exits: dict[_MapPair, tuple[int, int, str]]
    staging: dict[_MapPair, list[_Tile]]
    passages: dict[_MapPair, list[_Tile]]
    restock: dict[str, Any]
    bounds: dict[str, _Rect]
    patrol_points: dict[str, list[_Tile]]
    ping_pong: dict[str, bool]
    same_name: dict[str, tuple[str, Callable[[int, int], bool]]]
    wall_aliases: dict[str, str]
    exit_regions: dict[str, list[_Rect]]
    monsters: dict[str, list[str]]


class _ChainModule:
    """corvel.chain: farms a map several crossings away from its restock city, from a chain table
    (keys and an example: _ChainTableKeys). ChainFarmer(target, table).run() walks the chain from the
    city to the target through checked crossings, farms it, and comes back to restock and after deaths.

        from corvel import *
        from corvel import chain
        start()
        chain.run_southern_farming(chain.MARION)   # or ChainFarmer(target, my_table).run()
    """
    FERTILE: str
    POLSON: str
    SAILING: str
    MARION: str
    FINGER: str
    REEF: str
    UNDERWATER: str
    CENTRAL: str
    TAKAMA: str
    WOLF: str
    CARTER: str
    MARIO: str
    SKELETON: str
    HIGH: str
    BLACK: str
    EXIT_APPROACH_TOL: int
    PRAIRIE_PLAIN_PATROL: list[_Tile]
    SOUTHERN: _ChainModule.ChainTable
    CENTRAL_CHAIN: _ChainModule.ChainTable
    CARTER_CHAIN: _ChainModule.ChainTable
    SKELETON_CHAIN: _ChainModule.ChainTable

    class ChainTable:
        """A chain table read once from a mapping with the keys of _ChainTableKeys."""
        def __init__(self, mapping: Any) -> None: ...
        def __getitem__(self, key: str) -> Any: ...
        def __contains__(self, key: str) -> bool: ...
        def keys(self) -> list[str]: ...
        def get(self, key: str, default: Any = None) -> Any: ...

    class ChainFarmer:
        """Farms target by the chain table (a ChainTable or a mapping); return_combat_maps names the maps
        of the chain walked back armed and on foot."""
        def __init__(self, target: str, chain: Any, return_combat_maps: Any = None) -> None: ...
        def run(self) -> None:
            """Walk to the target, farm it, restock and recover along the chain until the run ends."""
        def checkpoint(self) -> bool: ...
        def enter_target(self) -> bool: ...
        def needs_restock(self) -> bool: ...
        def leave_and_quit(self) -> None: ...
        def on(self, name: str) -> bool: ...

    @staticmethod
    def run_southern_farming(target: str, return_combat_maps: Any = None) -> None:
        """Farm POLSON, MARION, FINGER or UNDERWATER from Fertile Wilds."""
    @staticmethod
    def run_central_farming(target: str, return_combat_maps: Any = None) -> None:
        """Farm TAKAMA or WOLF from Central Plains, or CARTER from Fertile Wilds."""
    @staticmethod
    def run_skeleton_farming(return_combat_maps: Any = None) -> None:
        """Farm Skeleton Basin from either of its two cities."""


config: _ConfigModule
configcheck: _ConfigcheckModule
session_log: _SessionLogModule
report: _ReportModule
updater: _UpdaterModule
chain: _ChainModule
_version: _VersionModule
_root: _RootModule
