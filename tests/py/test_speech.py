"""The speech stream, its waiters, the pollution filter, the mute, and memory HP and position, against
the practice world over loopback TCP.

Handlers fire in registration order once per pushed line and a raising one does not stop the others;
wait_for looks back and times out; query is armed before its key goes down; the game's routine lines
are pollution; memory HP and the memory position are trusted only once they agree with what the game
says, and dropped when they stop agreeing.
"""

from __future__ import annotations

import re
import threading
import time

import pytest

import corvel
from corvel import agentlink, config, gamehp, gamepos, memsafe, navigation, speech
from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world.commands import speech_game

STAT = r"^(\d+)\s*;\s*(\d+)$"
POSITION = r"(?:^|;)(\d+);(\d+);([^;]+)$"


def wait_until(pred, timeout=5.0):
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


@pytest.fixture
def game(world):  # noqa: F811
    """The link attached to the practice world, the registry empty, the gate and readers reset."""
    saved = {k: config.get(k, None) for k in ("agent_host", "agent_port", "mute_game_speech")}
    config.set("agent_host", world.host)
    config.set("agent_port", world.port)
    registry = speech._snapshot_handlers()  # the load-time handlers come back afterwards
    speech.clear_handlers()
    assert agentlink.start() is True
    assert world.wait_push_clients(1)
    memsafe.reset()
    gamehp.reset()
    gamepos.reset()
    try:
        yield world
    finally:
        speech._restore_handlers(registry)
        agentlink.stop()
        navigation._set_map_name("")
        memsafe.reset()
        gamehp.reset()
        gamepos.reset()
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


def said(world, line, timeout=5.0):
    """Push a line as the game and wait until every handler registered so far has seen it (a marker
    handler registered last runs last)."""
    done = threading.Event()
    marker = speech.add_handler("^" + re.escape(line.strip()) + "$", lambda m: done.set(), flags=0)
    try:
        world.push_speech(line)
        assert done.wait(timeout), f"the line {line!r} was not dispatched"
    finally:
        speech.remove_handler(marker)


def logged(capsys):
    corvel._base.console_flush(5.0)
    return capsys.readouterr().out


# ---- the stream and its handlers -------------------------------------------------------------

def test_handlers_fire_in_registration_order_once_per_line(game):
    calls = []
    corvel.add_handler(r"wolf", lambda m: calls.append(("first", m.group())))
    corvel.add_handler(r"^Forest", lambda m: calls.append(("second", m.group())), flags=0)
    corvel.add_handler(r"never", lambda m: calls.append(("never", m.group())))
    corvel.add_handler(r"WOLF", lambda m: calls.append(("third", m.group())))
    said(game, "Forest Wolf")
    said(game, "  Forest Wolf  ")  # repeats are delivered too, trimmed
    said(game, "forest wolf")      # "^Forest" is case-sensitive
    assert calls == [("first", "Wolf"), ("second", "Forest"), ("third", "Wolf"),
                     ("first", "Wolf"), ("second", "Forest"), ("third", "Wolf"),
                     ("first", "wolf"), ("third", "wolf")]
    assert speech.last_spoken() == "forest wolf"


def test_a_raising_handler_is_logged_and_the_next_one_still_runs(game, capsys):
    after = []

    def broken(m):
        raise KeyError("no such item")

    corvel.add_handler("potion", broken)
    corvel.add_handler("potion", lambda m: after.append(m.string))
    said(game, "You drank a Large Red Potion")
    out = logged(capsys)
    assert after == ["You drank a Large Red Potion"]
    assert "[speech]  handler error:\n" in out
    assert "in broken" in out and "KeyError: 'no such item'" in out


def test_on_speech_is_a_decorator_and_the_match_is_re_like(game):
    got = []

    @corvel.on_speech(r"^You have (?P<gold>\d+) gold(?: and (\d+) gems)?$")
    def purse(m):
        got.append(m)

    assert purse.__name__ == "purse"  # handed back unchanged
    corvel.inject_speech("You have 120 gold")
    (m,) = got
    assert (m.group(), m.group(1), m.group("gold"), m[1]) == ("You have 120 gold", "120", "120", "120")
    assert m.group(0, "gold") == ("You have 120 gold", "120")
    assert m.groups() == ("120", None) and m.groups("-") == ("120", "-")
    assert m.groupdict() == {"gold": "120"}
    assert (m.start(), m.end(), m.span("gold"), m.start(2)) == (0, 17, (9, 12), -1)
    assert m.string == "You have 120 gold"
    with pytest.raises(IndexError):
        m.group(3)


def test_patterns_compile_at_registration_and_remove_goes_by_text(game):
    with pytest.raises(re.error):
        corvel.on_speech("(unclosed")
    with pytest.raises(re.error):
        corvel.add_handler("[a-", print)
    assert speech._handler_count() == 0
    compiled = corvel.add_handler("^Wall$", print)
    corvel.add_handler("^Wall$", print, flags=0)
    corvel.add_handler("edge", print)
    assert (compiled.pattern, compiled.flags & re.IGNORECASE) == ("^Wall$", re.IGNORECASE)
    corvel.remove_handler(compiled)
    assert speech._handler_count() == 1
    corvel.remove_handler(re.compile("edge"))
    assert speech._handler_count() == 0
    corvel.add_handler("x", print)
    corvel.clear_handlers()
    assert speech._handler_count() == 0


def test_script_api_names_are_the_speech_module_objects():
    for name in ("on_speech", "add_handler", "remove_handler", "clear_handlers", "wait_for",
                 "last_spoken", "recent_speech"):
        assert getattr(corvel, name) is getattr(speech, name)
    assert corvel.inject_speech is speech.inject


def test_history_readers(game):
    mark = time.monotonic()
    for i in range(3):
        said(game, f"line {i}")
    assert [u.text for u in speech.utterances_since(mark)] == ["line 0", "line 1", "line 2"]
    assert speech.recent_speech(5.0)[-3:] == ["line 0", "line 1", "line 2"]
    assert speech._last_dispatch_time >= mark
    assert speech.last_rx_age() < 5.0


def test_history_times_are_the_scripts_own_clock(game):
    # A script marks time with time.monotonic(); lines spoken before the mark stay out.
    said(game, "before the mark")
    time.sleep(0.01)
    mark = time.monotonic()
    said(game, "after the mark")
    got = speech.utterances_since(mark)
    assert [u.text for u in got] == ["after the mark"]
    assert mark < got[0].time <= time.monotonic()
    assert mark < speech._last_dispatch_time <= time.monotonic()
    assert mark < agentlink._last_event_rx <= time.monotonic()
    assert [u.text for u in speech.utterances_since(got[0].time)] == []
    assert "before the mark" in [u.text for u in speech.utterances_since(0.0)]  # 0.0: from the start


# ---- waiters ----------------------------------------------------------------------------------

@pytest.mark.time_scale(1)   # measures the time-out in real time
def test_wait_for_looks_back_then_waits_then_times_out(game):
    said(game, "Please select your respawn method")
    t0 = time.monotonic()
    m = corvel.wait_for("respawn method", timeout=5, lookback=5)
    assert m is not None and time.monotonic() - t0 < 0.2  # from the history, at once
    assert speech._handler_count() == 0

    threading.Timer(0.1, game.push_speech, args=("Respawn back to the City",)).start()
    m = corvel.wait_for("back to the (\\w+)", timeout=5)
    assert m.group(1) == "City"

    t0 = time.monotonic()
    assert corvel.wait_for("respawn method", timeout=0.3) is None  # no look-back: the old line is not enough
    assert 0.25 <= time.monotonic() - t0 < 1.5
    assert speech._handler_count() == 0


def test_query_is_armed_before_its_key_goes_down(game):
    game.set_player(hp=71818)
    armed = []
    game.on("key", lambda ctx, ev: armed.append(speech._handler_count()) if ev.down and ev.vk == 82 else None)
    m = speech.query("r", STAT, timeout=1.0)
    assert m is not None and (m.group(1), m.group(2)) == ("71818", "3120")
    assert armed == [1]  # the query's handler existed when the key reached the game
    assert speech._handler_count() == 0

    # the same reply waited for only after it has come and gone: the waiter does not look back. The
    # reply is in the history, and a line pushed after it has been dispatched (lines are dispatched one
    # by one), before the waiter is armed; on a loaded machine the reply could come later otherwise.
    mark = time.monotonic()
    corvel.keyboard.keypress("r")
    assert wait_until(lambda: any(re.match(STAT, u.text) for u in speech.utterances_since(mark)))
    said(game, "after the reply")
    assert corvel.wait_for(STAT, timeout=0.3) is None


@pytest.mark.time_scale(1)   # measures the time-out in real time
def test_query_times_out_when_the_game_does_not_answer(game):
    t0 = time.monotonic()
    assert speech.query("r", r"^never$", timeout=0.3) is None
    assert 0.25 <= time.monotonic() - t0 < 1.5
    assert speech._handler_count() == 0


# ---- pollution and mute ---------------------------------------------------------------------

@pytest.mark.parametrize("key,pollution", [
    ("hp_mp", True), ("hp_mp_spaced", True), ("three_fields", True), ("two_fields", True),
    ("number", True), ("buff_timer", True), ("debuff_timer", True), ("position", True),
    ("distance", True), ("distance_plural", False), ("menu_row", False), ("decimal_pair", False),
    ("killed", False), ("respawn", False),
])
def test_pollution_lines_are_recognised(game, key, pollution):
    line = speech_game.LINES[key]
    said(game, line)
    assert speech.is_pollution(speech.last_spoken()) is pollution
    assert speech.is_pollution(line) is pollution


def test_mute_round_trips_through_the_agent(game, capsys):
    assert speech.set_muted(True) is True
    assert speech.is_muted() is True
    assert speech.set_muted(False) is True
    assert speech.is_muted() is False
    out = logged(capsys)
    assert "[speech]  game speech muted — the bot still hears everything" in out
    assert "[speech]  game speech audible — the bot still hears everything" in out
    game.faults.refuse["speechstats"] = "bound=nvdaControllerClient MUTED=TRUE"
    assert speech.is_muted() is True
    game.faults.refuse["mute"] = ""  # success without payload: not confirmed
    assert speech.set_muted(True) is False
    game.faults.clear()
    agentlink.stop()
    assert speech.set_muted(True) is False
    assert speech.is_muted() is False
    assert "game speech" not in logged(capsys)


@pytest.mark.parametrize("setting,sent", [("yes", ["1"]), ("false", None), (None, None)])
def test_the_mute_setting_is_applied_only_when_true(game, setting, sent):
    config.set("mute_game_speech", "" if setting is None else setting)
    game.clear_requests()
    speech.apply_mute_setting()
    reqs = game.requests_for("mute")
    assert ([r.args for r in reqs] == [sent]) if sent else reqs == []


def test_start_applies_the_mute_setting_once(game, capsys):
    config.set("mute_game_speech", "on")
    speech.start()
    assert game.wait_until(lambda: game.state.muted)
    assert "[speech]  listening to the game through the in-game agent" in logged(capsys)
    game.clear_requests()
    speech.start()  # running and attached: nothing at all
    assert game.requests_for("mute") == []
    assert "listening" not in logged(capsys)
    speech.stop()
    assert speech._running is False


# ---- memory HP and position ------------------------------------------------------------------

def settled_gate(game):
    navigation._set_map_name(game.state.map_name)
    assert memsafe.safe_to_read("hp") is False
    assert memsafe.last_refusal() == "the map just changed — waiting for it to settle"
    memsafe._age_map_change(12.0)
    assert memsafe.safe_to_read("hp") is True


def calibrate_from_game():
    """The health thread's part: ask the game with R and feed its HP to gamehp."""
    time.sleep(gamehp._READ_TTL + 0.05)
    m = speech.query("r", STAT, timeout=1.0)
    assert m is not None
    gamehp.calibrate(int(m.group(1)))


def test_memory_hp_is_trusted_only_after_it_agrees_with_the_game(game, capsys):
    game.set_player(hp=71818)
    assert gamehp.read() is None
    assert memsafe.last_refusal() == "the current map is unknown"
    settled_gate(game)
    speech_game.configure(game, hp_offset=5000)  # the agent disagrees with what the game says
    calibrate_from_game()
    assert gamehp.read() is None
    speech_game.configure(game, hp_offset=0)
    calibrate_from_game()  # the agent value just moved by 5000: this one is not compared
    assert gamehp._agreements == 0 and gamehp._disagreements == 1
    for _ in range(2):
        calibrate_from_game()
    assert gamehp.why_untrusted() == "memory HP is not calibrated yet"
    calibrate_from_game()
    assert gamehp.why_untrusted() == ""
    assert gamehp.read() == 71818
    assert "memory HP VERIFIED against NVDA (3 agreements, latest mem=71818 nvda=71818)" in logged(capsys)

    speech_game.configure(game, hp_offset=5000)
    for _ in range(3):  # one skipped while the value moves, then two doubts: trust holds
        calibrate_from_game()
    assert gamehp.read() == 76818
    calibrate_from_game()
    assert gamehp.read() is None
    assert gamehp.why_untrusted() == "memory HP was verified earlier and then revoked (it disagreed with NVDA)"
    assert "memory HP disagrees with NVDA (mem=76818 nvda=71818, slack 1436) — falling back to speech readings" in logged(capsys)


def test_memory_hp_reads_pass_the_gate(game):
    settled_gate(game)
    game.clear_requests()
    with memsafe.transition("walk_off_map"):
        time.sleep(gamehp._READ_TTL + 0.05)
        assert gamehp._raw_read() is None
    assert game.requests_for("playerhp") == []
    assert memsafe.last_refusal() == "a map transition is in progress"
    game.set_state(hp_readable=False)  # NOHP: a failure reported to the gate
    for _ in range(3):
        time.sleep(gamehp._READ_TTL + 0.05)
        assert gamehp._raw_read() is None
    assert memsafe._consec_failures == 3
    assert memsafe.status() == "failures=3, backoff=2s"


def position_from_game():
    time.sleep(gamepos._READ_TTL + 0.01)  # past the world cache: both stillness reads are fresh
    m = speech.query("e", POSITION, timeout=1.0)
    assert m is not None
    x, y, name = int(m.group(1)), int(m.group(2)), m.group(3)
    gamepos.calibrate(x, y, name)
    return x, y, name


def test_memory_position_is_used_once_the_game_confirms_it(game, capsys):
    game.set_player(tile=(152, 98))
    assert gamepos.read() is None and gamepos.available() is False  # no map known yet
    navigation._set_map_name(game.state.map_name)
    assert gamepos.read() is None  # known map, not confirmed
    assert position_from_game() == (152, 98, "Brightwater")
    assert gamepos.available() is True
    assert gamepos.read("Brightwater") == (152, 98)
    assert gamepos.read("Frostvale") is None
    assert ("[gamepos]  memory position agrees with the game (mem 152,98 vs said 152,98) — reading position "
            "from memory on Brightwater") in logged(capsys)

    game.set_player(wx=152_500, wy=98_500)  # halves go to the even tile
    time.sleep(gamepos._READ_TTL + 0.01)
    assert gamepos.read() == (152, 98)

    speech_game.jump(game, dx=40_000)  # between calibrations, the agent's word is the position
    time.sleep(gamepos._READ_TTL + 0.01)
    assert gamepos.read() == (192, 98)


def test_memory_position_is_dropped_when_it_keeps_disagreeing(game, capsys):
    game.set_player(tile=(152, 98))
    navigation._set_map_name(game.state.map_name)
    position_from_game()
    assert gamepos.available()
    speech_game.configure(game, pos_offset=(10_000, 0))
    position_from_game()
    assert gamepos.available()  # the grace runs
    time.sleep(gamepos._DIVERGE_GRACE + 0.1)
    position_from_game()
    assert gamepos.available() is False and gamepos.read() is None
    assert "memory position disagrees with the game (mem 162,98 vs said 152,98) — going back to asking the game" in logged(capsys)


def test_a_lagging_or_moving_agent_never_confirms(game):
    navigation._set_map_name(game.state.map_name)
    game.set_player(tile=(152, 98))
    speech_game.configure(game, drift=5)  # the character creeps between the two stillness reads
    position_from_game()
    assert gamepos.available() is False
    speech_game.configure(game, drift=0, lag=0.5)
    time.sleep(0.6)
    game.set_player(tile=(160, 98))  # the agent still reports the old tile for half a second
    position_from_game()
    assert gamepos.available() is False
    time.sleep(0.6)
    position_from_game()
    assert gamepos.available() is True
    assert gamepos.read() == (160, 98)
