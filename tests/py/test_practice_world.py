"""The practice world speaks the agent protocol on the wire (raw sockets, no system code)."""

from __future__ import annotations

import contextlib
import re
import select
import signal
import socket
import subprocess
import sys
import time
import types

import pytest

from conftest import default_exit_signals
from practice_fixtures import _ROOT, world  # noqa: F401  (fixture)
from practice_world import World, commands, desktop, protocol
from practice_world.commands import farm, speech_game
from practice_world.maps import load_maps
from test_practice_farm_rules import Agent


class Raw:
    """A bare client: bytes out, lines in, with its own buffer so a quiet check is exact."""

    def __init__(self, endpoint, greeting: str | None = None):
        self.sock = socket.create_connection(tuple(endpoint), timeout=2.0)
        self.buf = b""
        self.ready = None
        if greeting is not None:
            self.send(f"HELLO {greeting}\n".encode())
            self.ready = self.line()

    def send(self, data: bytes) -> None:
        self.sock.sendall(data)

    def line(self, timeout: float = 2.0) -> bytes:
        """The next line with its line feed; b"" when the agent hung up."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise TimeoutError(f"no line within {timeout}s (have {self.buf!r})")
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                return b""
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line + b"\n"

    def quiet(self, seconds: float = 0.3) -> bool:
        """True when nothing (not even a hang-up) arrives within `seconds`."""
        return not self.buf and not select.select([self.sock], [], [], seconds)[0]

    def call(self, line: bytes, timeout: float = 2.0) -> bytes:
        self.send(line)
        return self.line(timeout)

    def close(self) -> None:
        self.sock.close()


@pytest.fixture
def rpc(world):  # noqa: F811
    c = Raw(world.endpoint, "rpc")
    yield c
    c.close()


def payload(reply: bytes) -> str | None:
    return protocol.parse_reply(reply)[2]


# --- greetings -----------------------------------------------------------------------

def test_greetings_answer_ready_with_kind_and_encoded_version(world):  # noqa: F811
    world.version = "1.4 beta/2"
    rpc_c, ev_c = Raw(world.endpoint, "rpc"), Raw(world.endpoint, "events")
    assert rpc_c.ready == b"READY rpc 1.4+beta%2F2\n"
    assert ev_c.ready == b"READY events 1.4+beta%2F2\n"

    other = Raw(world.endpoint, "debug")
    assert not other.ready.startswith(b"READY")
    assert other.line() == b""                  # refused, then hung up
    assert [(g.kind, g.outcome) for g in world.greetings] == [
        ("rpc", "ready"), ("events", "ready"), (None, "refused")]


# --- requests ------------------------------------------------------------------------

def test_request_ids_are_echoed_and_failures_use_the_err_status(world, rpc):  # noqa: F811
    assert rpc.call(b"17 ping\n") == b"17 OK pong\n"
    assert rpc.call(b"123456789012345678901234567890 ping\n").startswith(
        b"123456789012345678901234567890 OK ")
    assert rpc.call(b"18 nosuchcmd x\n") == b"18 ERR unknown+method%3A+nosuchcmd\n"
    assert rpc.call(b"19 key 13 1\n").startswith(b"19 ERR bad+args")    # key takes four
    rpc.send(b"\n")                                                       # blank: no reply
    # An OK reply without payload carries no third field at all.
    world.set_state(window=False)
    assert rpc.call(b"20 mute 1\n") == b"20 OK\n"
    assert [(r.id, r.command, r.args) for r in world.requests] == [
        ("17", "ping", []), ("123456789012345678901234567890", "ping", []),
        ("18", "nosuchcmd", ["x"]), ("19", "key", ["13", "1"]), ("20", "mute", ["1"])]


@pytest.mark.parametrize("state, command, word", [
    ({"window": False}, "mobsnap", "NOWIN"),
    ({"window": False}, "playerpos", "NOWIN"),
    ({"in_world": False}, "whoami", "NOPLAYER"),
    ({"in_world": False}, "playerhp", "NOPLAYER"),
    ({"hp_readable": False}, "playerhp", "NOHP"),
    ({"map_id": None}, "collmap", "NOMAP"),
])
def test_refusals_travel_as_the_payload_of_an_ok_reply(world, rpc, state, command, word):  # noqa: F811
    world.set_state(**state)
    assert rpc.call(f"5 {command}\n".encode()) == f"5 OK {word}\n".encode()


def test_awkward_text_round_trips_through_the_token_encoding(world, rpc):  # noqa: F811
    # Request side: the agent decodes every argument, empty fields included.
    cases = [("a+b", "a b"), ("a%2Bb", "a+b"), ("a%2Fb", "a/b"), ("~x", "~x"),
             ("%C3%A9%c3%a9", "éé"), ("100%", "100%"), ("%zz%4g%4", "%zz%4g%4"), ("", ""),
             ("%FF", "\ufffd")]
    world.set_focus("ChatField", "")
    for i, (token, _) in enumerate(cases):
        assert rpc.call(f"{i + 1} sendtext {token} 1\n".encode()).startswith(f"{i + 1} OK ".encode())
    assert world.state.typed == [text for _, text in cases]

    # Reply side: the payload is one token, upper-case hex, "+" for blanks.
    world.set_player(id="007", name="Zoë the 100% +Bold~")
    assert rpc.call(b"40 whoami\n") == b"40 OK 007%02Zo%C3%AB+the+100%25+%2BBold~\n"
    assert [protocol.enc(v) for v in ("a b", "a+b", "a/b", "~x", "", 42, True)] == [
        "a+b", "a%2Bb", "a%2Fb", "~x", "", "42", "1"]


# --- the command set -----------------------------------------------------------------

@pytest.mark.parametrize("register, registry, word", [
    (commands.command, commands.COMMANDS, "playerpos"),
    (commands.command, commands.COMMANDS, "playerhp"),
    (desktop._command, desktop.DESKTOP_COMMANDS, "windows"),
])
def test_a_command_word_has_one_handler(register, registry, word):
    before = dict(registry)
    with pytest.raises(ValueError, match=word):
        register(word)(lambda *a: None)
    assert registry == before


def test_the_memory_reads_are_the_speech_game_areas(world, rpc):  # noqa: F811
    # Its switches move the answers, so its registration is the one that serves the word.
    world.set_player(wx=152000, wy=98000, hp=4100)
    speech_game.configure(world, hp_offset=7, pos_offset=(1000, -2000))
    assert protocol.parse_reply(rpc.call(protocol.request_line(1, "playerhp")))[2] == "4107"
    assert protocol.parse_reply(rpc.call(protocol.request_line(2, "playerpos")))[2] == protocol.records((153000, 96000))


def test_every_agent_command_is_answered_from_the_world(world, rpc):  # noqa: F811
    world.set_player(wx=152000, wy=-98000, hp=4100, id="104233", name="Ardent")
    wolf = world.add_mob("Wolf", 150000, 97000, hp=300)
    chest = world.add_chest("Iron Chest", tile=(151, 97))
    rat = world.add_mob("Dead Rat", hp=0)
    world.set_map(12, "Brightwater")
    world.update(lambda s: s.walls.update({(3, 12), (4, 12), (5, 12), (9, 12), (1, 2)}))

    def ask(cmd, *args):
        rid = len(world.requests) + 100
        reply = rpc.call(protocol.request_line(rid, cmd, *args))
        rid_, status, text = protocol.parse_reply(reply)
        assert (rid_, status) == (str(rid), "OK"), (cmd, reply)
        return text

    assert ask("ping") == "pong"
    recs = protocol.split_records(ask("mobsnap"))
    assert recs[0] == ["SELF", "152000", "-98000"]
    assert recs[1:] == [["E", str(wolf.id), "8", "300", "150000", "97000", "Wolf"],
                        ["E", str(chest.id), "5", "1000", "151000", "97000", "Iron Chest"],
                        ["E", str(rat.id), "8", "0", "0", "0", "Dead Rat"]]
    assert ask("whoami") == "104233\x02Ardent"
    assert ask("playerpos") == "152000\x02-98000"
    assert ask("playerhp") == "4100"
    dump = ask("dumpobj", "n")
    assert re.search(r"^\s+int j = (\d+)\s*$", dump, re.M).group(1) == "12"
    assert protocol.split_records(ask("collmap")) == [["COLLMAP", "1"], ["2", "1"],
                                                      ["12", "3-5,9"]]

    # Keys: the client's handler takes them and keeps its map of held modifiers.
    assert ask("key", 162, 1, 29, 0).startswith("taken=1")
    world.update(lambda s: s.handler_passes.add(13))
    assert ask("key", 13, 1, 28, 0).startswith("taken=0")
    assert ask("invoke", "e", "toString") == "{162=true}"
    ask("sendkey", 17, 0, "dispatch", 1)            # AWT Control up: the held map empties
    assert ask("invoke", "e", "toString") == "{}"
    assert [(k.route, k.vk, k.down, k.taken) for k in world.keys] == [
        ("key", 162, True, True), ("key", 13, True, False), ("sendkey", 162, False, True)]

    # Text, focus and submit.
    assert ask("focus") == "none"
    assert ask("sendtext", "hi", 0) == "NOFOCUS"
    world.set_focus("ChatField", "")
    assert ask("sendtext", "hello world", 0).startswith("OK")
    assert ask("focus") == "ChatField text=hello world"
    assert ask("submit").startswith("OK")
    assert world.state.submitted == ["hello world"] and ask("focus") == "none"
    assert not ask("submit").startswith("OK")

    assert ask("move", 6) and world.state.movement == 6
    assert ask("stopmove") and world.state.movement == 0
    assert ask("mute", 1) and "muted=true" in ask("speechstats").lower()
    assert ask("mute", 0) and "muted=false" in ask("speechstats").lower()
    for cmd in ("activate", "speechrescan", "discover"):
        assert ask(cmd)


def test_hooks_let_a_game_area_react(world, rpc):  # noqa: F811
    world.on("key", lambda ctx, ev: ev.down and ev.vk == 80 and ctx.speak("152; 98; 0; Brightwater"))
    ev = Raw(world.endpoint, "events")
    assert world.wait_push_clients(1)
    assert rpc.call(b"1 key 80 1 25 0\n").startswith(b"1 OK taken%3D1")
    assert ev.line() == b"EVENT speech 152%3B+98%3B+0%3B+Brightwater\n"

    def walk(ctx, dt):
        if ctx.state.movement & 4:
            ctx.state.player.wx += 1
    world.on("tick", walk)
    x0 = world.state.player.wx
    assert rpc.call(b"2 move 4\n") == b"2 OK moving%3D4\n"
    assert world.wait_until(lambda: world.state.player.wx > x0, 2.0)
    ev.close()


def test_a_held_walking_key_repeats_past_the_panels_but_a_panel_in_front_takes_every_repeat(world, rpc):  # noqa: F811
    """The engine sends a held walking key's key-down again every 33 ms. The client ignores a key-down
    of a held key, so with nothing in front only the hooks that watch every key-down see the repeats;
    a panel in front takes each one (its cursor moves, the character stands)."""
    from practice_world.commands import keys as game_keys
    panel_saw, world_saw = [], []

    def panel_hook(ctx, ev):
        panel_saw.append(ev.down)
    panel_hook.skips_held_repeats = True
    world.hooks["key"].append(panel_hook)
    world.on("key", lambda ctx, ev: world_saw.append(ev.down))

    def press_w(times):
        for i in range(times):
            assert rpc.call(b"1 key 87 1 17 0\n").startswith(b"1 OK taken%3D1")

    press_w(3)                      # the first key-down and two repeats
    assert panel_saw == [True] and world_saw == [True] * 3
    with world.lock:
        assert 87 in game_keys.area(world.state).held
        game_keys.area(world.state).panels.append("game menu")
    press_w(2)
    assert panel_saw == [True] * 3 and world_saw == [True] * 5
    assert rpc.call(b"1 key 87 0 17 0\n").startswith(b"1 OK")   # the key-up reaches every hook
    assert panel_saw[-1] is False and world_saw[-1] is False


# --- push channel --------------------------------------------------------------------

def test_pushes_reach_every_push_client_as_event_lines(world):  # noqa: F811
    a, b = Raw(world.endpoint, "events"), Raw(world.endpoint, "events")
    assert world.wait_push_clients(2)
    assert world.push_speech("You have 5 potions (x2) — 100%") == 2
    world.push_log("agent ready")
    world.push_event("ping", "")
    world.push_raw("EVENT speech")
    for c in (a, b):
        assert c.line() == b"EVENT speech You+have+5+potions+%28x2%29+%E2%80%94+100%25\n"
        assert c.line() == b"EVENT log agent+ready\n"
        assert c.line() == b"EVENT ping \n"
        assert c.line() == b"EVENT speech\n"
    a.close()
    assert world.wait_until(lambda: world.push_clients == 1, 2.0)
    assert world.push_speech("x") == 1
    b.close()


# --- faults --------------------------------------------------------------------------

def test_greeting_faults(world):  # noqa: F811
    world.faults.refuse_greeting = "events"
    ev = Raw(world.endpoint, "events")
    assert ev.ready == b"NOPE\n" and ev.line() == b""
    assert Raw(world.endpoint, "rpc").ready.startswith(b"READY rpc ")

    world.faults.clear()
    world.faults.withhold_ready = True
    held = Raw(world.endpoint)
    held.send(b"HELLO rpc\n")
    assert held.quiet(0.3)                               # open, but no READY

    world.faults.clear()
    world.faults.drop_push_after_ready = True
    ev = Raw(world.endpoint, "events")
    assert ev.ready.startswith(b"READY events ") and ev.line() == b""

    world.faults.clear()
    ev = Raw(world.endpoint, "events")
    assert world.wait_push_clients(1)
    assert world.drop_push() == 1 and ev.line() == b""


@pytest.mark.time_scale(1)   # measures the delay fault in real time
def test_request_faults(world, rpc):  # noqa: F811
    f = world.faults
    f.refuse["mobsnap"] = "BUSY"
    f.fail["playerhp"] = "bad args"
    f.lacking = {"collmap"}
    f.preamble["playerpos"] = ["EVENT speech Hello", "16 OK late", "", "garbage"]
    assert rpc.call(b"1 mobsnap\n") == b"1 OK BUSY\n"
    assert rpc.call(b"2 playerhp\n") == b"2 ERR bad+args\n"
    assert "unknown method" in payload(rpc.call(b"3 collmap\n")).lower()
    rpc.send(b"4 playerpos\n")
    assert [rpc.line() for _ in range(5)] == [b"EVENT speech Hello\n", b"16 OK late\n", b"\n",
                                              b"garbage\n", b"4 OK 152000%0298000\n"]

    f.delay["whoami"] = 0.3
    t0 = time.monotonic()
    assert rpc.call(b"5 whoami\n").startswith(b"5 OK ")
    assert time.monotonic() - t0 >= 0.3
    f.delay.clear()

    f.silent = "ping"
    rpc.send(b"6 ping\n")
    assert rpc.quiet(0.3)
    assert rpc.call(b"7 whoami\n").startswith(b"7 OK ")     # the channel still serves

    f.hang_up = "speechstats"
    assert rpc.call(b"8 speechstats\n") == b""


def test_restart_drops_every_connection_and_keeps_port_and_state(world, rpc):  # noqa: F811
    ev = Raw(world.endpoint, "events")
    world.set_player(hp=777)
    port = world.port
    world.stop_agent()
    assert rpc.line() == b"" and ev.line() == b""
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", port), timeout=1.0)
    assert world.restart_agent().port == port
    again = Raw(world.endpoint, "rpc")
    assert again.call(b"1 playerhp\n") == b"1 OK 777\n"
    assert [g.kind for g in world.greetings] == ["rpc", "events", "rpc"]


def test_binds_loopback_only():
    with pytest.raises(ValueError):
        World("0.0.0.0")


@contextlib.contextmanager
def command_line_world(*args: str):
    """`python3 -m practice_world --port 0 *args` running: (the process, its endpoint); killed after."""
    p = subprocess.Popen([sys.executable, "-m", "practice_world", "--port", "0", *args], cwd=_ROOT,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         preexec_fn=default_exit_signals)
    try:
        line = p.stdout.readline()
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        assert m, line + p.stderr.read()
        yield p, ("127.0.0.1", int(m.group(1)))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


@pytest.mark.parametrize("ping_first", [True, False], ids=["after a ping", "as soon as it listens"])
def test_command_line_runs_until_interrupted(ping_first):
    with command_line_world() as (p, endpoint):
        if ping_first:
            c = Raw(endpoint, "rpc")
            assert c.call(b"1 ping\n") == b"1 OK pong\n"
            c.close()
        p.send_signal(signal.SIGINT)
        assert p.wait(timeout=60) == 0, p.stderr.read()   # the bound only ends a hang


@pytest.mark.parametrize("args, on_the_clock", [(("--farm",), False), (("--farm", "--spawn-clock"), True)])
def test_the_command_line_runs_the_farms_own_spawn_clock_when_asked(args, on_the_clock):
    boss = farm.data()["spawn_clock"]["boss"]["name"]
    with command_line_world(*args) as (_, endpoint):
        agent = Agent(types.SimpleNamespace(endpoint=endpoint))
        try:
            names = {name for _, _, name in agent.snapshot().values()}
        finally:
            agent.close()
    assert "Quarry Mite" in names, names
    assert (boss in names) == on_the_clock, names


def test_the_command_line_offers_the_scenarios_of_a_restock_trip():
    out = subprocess.run([sys.executable, "-m", "practice_world", "--help"], cwd=_ROOT, capture_output=True,
                         text=True, timeout=30)
    assert out.returncode == 0
    for option in ("--farm", "--town", "--potions", "--damage", "--town --potions 5", "--farm --potions 30",
                   "--layout", "--farm --layout far", "--town --layout far"):
        assert option in out.stdout, option


# (layout, start, the map the character stands on, the farm's map and the monster it holds)
LAYOUT_STARTS = [
    ("near", "farm", 102, 102, "Quarry Mite"),
    ("near", "town", 12, 102, "Quarry Mite"),
    ("far", "farm", 103, 103, "Marsh Leech"),
    ("far", "town", 12, 103, "Marsh Leech"),
]


@pytest.mark.parametrize("layout, start, stands_on, farm_map, monster", LAYOUT_STARTS,
                         ids=[f"{c[0]}-{c[1]}" for c in LAYOUT_STARTS])
def test_every_layout_stocks_its_farm_wherever_the_character_starts(world, layout, start, stands_on, farm_map,
                                                                   monster):  # noqa: F811
    from practice_world import layouts
    from practice_world.__main__ import town
    layouts.apply(world, layout, start=start)
    town(world, start == "town", None)
    with world.lock:
        assert world.state.map_id == stands_on
        on_farm = [e.name for e in world.state.entities if e.map_id == farm_map and e.hp > 0]
    assert on_farm.count(monster) >= 5, on_farm


def test_the_far_farm_is_two_crossings_from_the_city_through_a_field_of_its_own_name():
    maps = load_maps()
    far, near = farm.data("far"), farm.data("near")
    assert near["map_id"] == 102 and far["map_id"] == 103
    ways = {g["to"] for g in maps[103].gates}
    assert 101 in ways and maps[101].name == maps[103].name
    assert 12 in {g["to"] for g in maps[101].gates}
    assert 12 not in ways and all(12 not in {g["to"] for g in maps[m].gates} for m in ways - {101})


def test_the_edge_gates_layout_stands_the_character_on_a_small_map_with_a_gate_on_each_edge(world):  # noqa: F811
    from practice_world import layouts
    from practice_world.commands import travel
    layouts.apply(world, "edge-gates", start="farm")
    with world.lock:
        assert world.state.map_id == 111
    hub = load_maps()[111]
    w, h = hub.size
    assert w < 400 and h < 400
    sides = {travel.edge_side(hub, g) for g in hub.gates}
    assert sides == {"west", "east", "north", "south"}
    for g in hub.gates:   # a gap in the edge's wall, so every gate tile is open ground
        assert not any(hub.is_blocked(x, y) for x in range(g["x1"], g["x2"] + 1) for y in range(g["y1"], g["y2"] + 1))


def test_a_trip_started_in_town_holds_the_potions_asked_for_in_the_bag(world):  # noqa: F811
    from practice_world.__main__ import town
    from practice_world.commands import bag, health
    town(world, True, 5)
    with world.lock:
        assert world.state.map_id == 12
        assert bag.total(world.state, "Large Red Potion") == 5 == health.area(world.state).red_stock
        assert bag.total(world.state, "Large Blue Potion") == 5
