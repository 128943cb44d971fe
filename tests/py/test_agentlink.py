"""corvel.agentlink against the practice world over real loopback TCP.

Every command round-trips with its exact arguments; refusals and failures give nothing; a
time-out drops the channel so a late reply is never taken; the push reader rides out an agent
restart with its back-off and outage lines; stop/start never dispatches a line twice; the
READY wait is bounded.
"""

from __future__ import annotations

import json
import re
import threading
import time
import uuid
from pathlib import Path

import pytest

import corvel
from conftest import TEST_ROOT_AGENT_PORT
from corvel import agentlink, config, speech
from desktop_fixtures import game  # noqa: F401  (fixture)
from practice_world import clock

CONNECTED = "[agent]  connected to the in-game agent practice-1.0 on 127.0.0.1:{port} — speech and game state are live"
DOWN = ("[agent]  the in-game agent is not answering on 127.0.0.1:{port}. Start the game and log in; if it is "
        "running, check that agent_host and agent_port in config.ini name where its agent listens.")


def wait_until(pred, timeout=5.0):
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


@pytest.fixture(autouse=True)
def fresh_link():
    """Each test meets the link as a fresh process would: stopped, its push reader gone, nothing of its
    throttle said yet. Tests of other files run in this process before these: a reader they left
    running carries its announced outage over (no outage line for this test's agent), and an outage
    line they said within its throttle's gap silences the next one, whatever the endpoint."""
    agentlink.stop()
    assert wait_until(lambda: not agentlink._events_reader_alive()), "the push reader outlived its stop"
    agentlink._reset_throttles()


@pytest.fixture
def link(world):
    """The link started against the practice world and attached, push reader included."""
    saved = {k: config.get(k, None) for k in ("agent_host", "agent_port")}
    config.set("agent_host", world.host)
    config.set("agent_port", world.port)
    agentlink.set_key_strategy("dispatch", True)
    assert agentlink.start() is True
    assert world.wait_push_clients(1)
    try:
        yield world
    finally:
        agentlink.stop()
        agentlink.set_key_strategy("dispatch", True)
        for k, v in saved.items():
            config.set(k, "" if v is None else v)


def last_request(world, command):
    reqs = world.requests_for(command)
    assert reqs, f"the agent got no {command!r} request"
    return reqs[-1]


# ---- commands -------------------------------------------------------------------------------

def test_every_command_round_trips_with_its_arguments(link):
    w = link

    def standing():  # the held A below walks the character for as long as its key-up takes to come
        with w.lock:
            return (w.state.player.wx, w.state.player.wy)

    w.add_mob("Wolf", 150_000, 97_000, hp=900)
    w.add_chest("Iron Chest", 151_000, 97_000)
    w.add_entity("Healer Ann", 3, 149_000, 98_000)
    # (call, expected answer, command, expected arguments); keys first: the game may act on them
    keys = [
        (lambda: agentlink.rpc_sendkey(10, True), None, "sendkey", ["10", "1", "dispatch", "1"]),
        (lambda: agentlink._call("key", 65, 1, 30, 0, timeout=5.0), "taken=1 vk=65 down=1", "key", ["65", "1", "30", "0"]),
        (lambda: agentlink._call("key", 65, False, 30, 0, timeout=5.0), "taken=1 vk=65 down=0", "key", ["65", "0", "30", "0"]),
        (lambda: agentlink._call("move", 6, timeout=5.0), "moving=6", "move", ["6"]),
        (lambda: agentlink._call("stopmove", timeout=5.0), "stopped", "stopmove", []),
        (lambda: agentlink._call("invoke", "e", "toString", timeout=5.0), "{}", "invoke", ["e", "toString"]),
    ]
    text = [
        (lambda: agentlink.rpc_sendtext("hello world"), True, "sendtext", ["hello world", "1"]),
        (lambda: agentlink._call("focus", timeout=5.0), "ChatField text=hello world", "focus", []),
        (lambda: agentlink._call("submit", timeout=5.0)[:2], "OK", "submit", []),
    ]
    others = [
        (lambda: agentlink.ping(), "pong", "ping", []),
        (lambda: agentlink.rpc_activate(), "activated", "activate", []),
        (lambda: agentlink.speech_rescan(), "rescanned bound=nvdaControllerClient wrapped=1", "speechrescan", []),
        (lambda: agentlink._call("mute", "1", timeout=5.0) != "", True, "mute", ["1"]),
        (lambda: agentlink.rpc_whoami(), ("104233", "Ardent"), "whoami", []),
        (lambda: agentlink.rpc_playerpos() == standing(), True, "playerpos", []),
        (lambda: agentlink.rpc_playerhp(), 5230, "playerhp", []),
        (lambda: agentlink.rpc_mapid(0.0), 12, "dumpobj", ["n"]),
    ]
    for group in (keys, text, others):
        if group is text:
            w.set_focus("ChatField", "")
        for call, want, command, args in group:
            got = call()
            assert got == want, command
            assert last_request(w, command).args == args, command

    assert "muted=true" in agentlink.speech_stats()  # the mute above took
    assert agentlink.discover()  # a non-empty report
    assert last_request(w, "discover").args == []
    assert agentlink.collmap().startswith("COLLMAP")
    assert last_request(w, "collmap").args == []

    snap = agentlink.rpc_mobsnap()
    assert snap.self == standing() and snap.self.wx == standing()[0]
    assert [(m.name, m.hp, m.wx, m.wy) for m in snap.mobs] == [("Wolf", 900, 150000, 97000)]
    assert [(c.name, c.wx, c.f) for c in snap.chests] == [("Iron Chest", 151000, 5)]
    assert [(o.name, o.f) for o in snap.others] == [("Healer Ann", 3)]
    assert snap.mobs[0]._fields == ("id", "hp", "wx", "wy", "name")
    assert snap.chests[0]._fields == ("id", "wx", "wy", "name", "f")
    assert snap.others[0]._fields == ("id", "f", "hp", "wx", "wy", "name")


def test_key_strategy_travels_with_every_sendkey_and_sendtext(link):
    w = link
    agentlink.set_key_strategy("focusowner", False)
    assert agentlink._key_strategy == "focusowner" and agentlink._force_focus is False
    agentlink.rpc_sendkey(65, False)
    assert last_request(w, "sendkey").args == ["65", "0", "focusowner", "0"]
    w.set_focus(None)
    assert agentlink.rpc_sendtext("hi") is False  # NOFOCUS without force focus
    assert last_request(w, "sendtext").args == ["hi", "0"]
    agentlink.set_key_strategy("whatever-word", 1)
    agentlink.rpc_sendkey(13, 1)
    assert last_request(w, "sendkey").args == ["13", "1", "whatever-word", "1"]


@pytest.mark.parametrize("command, call, refusal", [
    ("mobsnap", agentlink.rpc_mobsnap, "NOWIN"),
    ("whoami", agentlink.rpc_whoami, "NOPLAYER"),
    ("whoami", agentlink.rpc_whoami, "BUSY"),
    ("playerpos", agentlink.rpc_playerpos, "NOWIN"),
    ("playerpos", agentlink.rpc_playerpos, "NOPLAYER"),
    ("playerhp", agentlink.rpc_playerhp, "NOHP"),
    ("playerhp", agentlink.rpc_playerhp, "BUSY"),
    ("sendtext", lambda: agentlink.rpc_sendtext("x"), "ERR no field"),
    ("sendtext", lambda: agentlink.rpc_sendtext("x"), "NOWIN"),
    ("sendtext", lambda: agentlink.rpc_sendtext("x"), "NOFOCUS"),
    ("sendtext", lambda: agentlink.rpc_sendtext("x"), ""),
])
def test_refusal_words_give_nothing(link, command, call, refusal):
    link.faults.refuse[command] = refusal
    assert call() in (None, False)
    assert link.requests_for(command), "the refusal must come from the agent"


def test_busy_snapshot_sets_the_flag_and_the_next_read_clears_it(link):
    link.faults.refuse["mobsnap"] = "BUSY"
    assert agentlink.rpc_mobsnap() is None
    assert agentlink._last_mobsnap_busy is True
    link.faults.refuse.clear()
    assert agentlink.rpc_mobsnap() is not None
    assert agentlink._last_mobsnap_busy is False


def test_failure_reply_and_unknown_command_give_nothing_but_keep_the_channel(link):
    greetings = len([g for g in link.greetings if g.kind == "rpc"])
    assert agentlink._call("no_such_command") is None
    link.faults.fail["playerhp"] = "bad args"
    assert agentlink.rpc_playerhp() is None
    assert agentlink._call("ping", timeout=2.0) == "pong"
    assert len([g for g in link.greetings if g.kind == "rpc"]) == greetings


def test_empty_ok_reply_differs_from_failure(link):
    link.faults.refuse["activate"] = ""
    assert agentlink.rpc_activate() == ""
    link.faults.fail["activate"] = "nope"
    assert agentlink.rpc_activate() is None


@pytest.mark.time_scale(1)   # its time-out is a socket read, in real time
def test_timeout_drops_the_channel_and_a_late_reply_is_never_taken(link, capsys):
    w = link
    rpc_greetings = lambda: len([g for g in w.greetings if g.kind == "rpc"])  # noqa: E731
    before = rpc_greetings()
    w.faults.delay["whoami"] = 0.5
    t0 = time.monotonic()
    assert agentlink._call("whoami", timeout=0.2) is None
    assert time.monotonic() - t0 < 0.45
    w.faults.delay.clear()
    # The first channel is idle again; its request must come on a fresh connection, and its answer is
    # its own, not the late whoami reply.
    w.set_player(hp=4321)
    assert agentlink.rpc_playerhp() == 4321
    assert rpc_greetings() == before + 1
    time.sleep(0.4)  # the late reply has been written to the dropped connection by now
    assert agentlink.rpc_playerhp() == 4321
    corvel._base.console_flush(5.0)
    out = capsys.readouterr().out
    assert "[agent]  whoami did not answer within 0s — dropping this channel and reconnecting" in out


@pytest.mark.time_scale(1)   # counts another thread's ticks over a real-time wait
def test_calls_release_the_interpreter_lock(link):
    link.faults.delay["playerpos"] = 0.4
    ticks = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    t = threading.Thread(target=spin)
    t.start()
    try:
        assert agentlink.rpc_playerpos() == (152000, 98000)
    finally:
        stop.set()
        t.join()
    assert len(ticks) >= 10, "another Python thread must run while a request waits"


def test_game_killed_closes_every_channel_and_the_next_request_reconnects(link):
    # The push reader marks the link attached when it takes the greeting, which can come after start();
    # a line it has dispatched shows that moment is past, so it cannot undo the kill below.
    link.push_speech("push reader greeted")
    assert wait_until(lambda: speech.last_spoken() == "push reader greeted")
    agentlink.ping()
    assert agentlink._pool_connected()[0] is True
    agentlink.note_game_killed()
    assert agentlink._pool_connected() == [False, False, False]
    assert agentlink.is_attached() is False
    assert agentlink.ping() == "pong"
    assert agentlink.is_attached() is True


def test_stopped_link_refuses_at_once(link):
    agentlink.stop()
    n = len(link.requests)
    t0 = time.monotonic()
    assert agentlink.ping() is None
    assert agentlink.rpc_playerpos() is None
    assert agentlink.rpc_sendtext("x") is False
    assert time.monotonic() - t0 < 0.1
    assert len(link.requests) == n
    assert agentlink.is_attached() is False and agentlink.read_gate_closed() is True


# ---- push channel and link life ---------------------------------------------------------------

def test_speech_reaches_the_dispatcher_once_per_line_across_stop_and_start(link):
    w = link
    for _ in range(3):
        agentlink.stop()
        assert agentlink.start() is True
    # stop shut every earlier push connection: only the current reader is connected
    assert wait_until(lambda: w.push_clients == 1)
    time.sleep(0.1)
    assert w.push_clients == 1
    line = f"You hear a bell {uuid.uuid4().hex}"
    since = speech._last_dispatch_time
    assert w.push_speech(line) == 1
    assert wait_until(lambda: line in speech.recent_speech(5.0))
    time.sleep(0.2)  # a second reader would have dispatched it by now
    got = [u.text for u in speech.utterances_since(since) if u.text == line]
    assert got == [line]


def test_a_handler_raising_system_exit_ends_the_run_through_the_abort_check_and_speech_goes_on(game):
    w = game
    quit_line = f"Time to stop {uuid.uuid4().hex}"
    after = f"Still listening {uuid.uuid4().hex}"

    def stop_the_run(_match):
        raise SystemExit("the handler had enough")

    saved = config.get("abort_script", None)
    handler = speech.add_handler(re.escape(quit_line), stop_the_run)
    try:
        assert w.push_speech(quit_line) == 1
        assert w.push_speech(after) == 1
        assert wait_until(lambda: after in speech.recent_speech(5.0)), "the push reader stopped reading"
        assert agentlink.is_attached() is True
        with pytest.raises(SystemExit, match="Script aborted by user."):
            corvel.check_abort()
    finally:
        speech.remove_handler(handler)
        config.set("abort_script", "" if saved is None else saved)


def test_second_start_with_a_live_reader_only_reports(link):
    pings = len(link.requests_for("ping"))
    assert agentlink.start() is True
    assert agentlink.attach_enumerate_only() is True
    assert len(link.requests_for("ping")) == pings
    assert len([g for g in link.greetings if g.kind == "events"]) == 1


def test_start_is_false_when_pings_answer_empty_but_the_link_is_attached(world):
    config.set("agent_host", world.host)
    config.set("agent_port", world.port)
    world.faults.refuse["ping"] = ""
    try:
        t0 = time.monotonic()
        assert agentlink.start() is False
        assert 2.9 < time.monotonic() - t0 < 4.5
        assert agentlink.is_attached() is True
    finally:
        agentlink.stop()


def test_start_returns_with_the_push_reader_listening(world):
    """A ping answered before the push greeting is: the caller's next key press gets its spoken reply."""
    config.set("agent_host", world.host)
    config.set("agent_port", world.port)
    world.faults.ready_delay = {"events": 0.5}
    try:
        assert agentlink.start() is True
        assert world.push_speech("heard at once") == 1
    finally:
        agentlink.stop()


def test_start_with_nothing_on_the_port_is_false_and_says_the_agent_is_not_answering_there(capsys):
    config.set("agent_host", "127.0.0.1")
    config.set("agent_port", TEST_ROOT_AGENT_PORT)
    try:
        assert agentlink.start() is False
        assert agentlink.is_attached() is False
    finally:
        agentlink.stop()
    corvel._base.console_flush(5.0)
    assert DOWN.format(port=TEST_ROOT_AGENT_PORT) in capsys.readouterr().out.splitlines()


def test_ready_wait_is_bounded_by_the_connect_timeout(world, capsys):
    config.set("agent_host", world.host)
    config.set("agent_port", world.port)
    world.faults.withhold_ready = "events"
    try:
        assert agentlink.start() is True  # the request side answers
        # The reader gives up on the withheld READY and greets again: a stuck reader never would.
        assert world.wait_for_greetings("events", 2, timeout=60.0), "the reader stayed stuck waiting for READY"
        first, second = [g for g in world.greetings if g.kind == "events"][:2]
        # On the world's record: the 2.0 s READY wait (a socket read, in real time), then the 1 s pause
        # before the next attempt (the engine's own clock), never a quicker retry.
        assert second.real_at - first.real_at > 2.0 + clock.real(1.0) - 0.05, (first, second)
        # The failed push attempt clears the connected flag and says so.
        assert agentlink.is_attached() is False
        corvel._base.console_flush(5.0)
        assert "[agent]  the in-game agent is not answering on" in capsys.readouterr().out
    finally:
        agentlink.stop()


# ---- a fresh process: module-load state, outage lines and the back-off -------------------------

def run_corvel(run_py, code: str, root: Path) -> dict:
    """Runs code in a fresh process on the root; its last stdout line is a JSON object."""
    proc = run_py.ok(code, root=root, timeout=30)
    result = json.loads(proc.stdout.strip().splitlines()[-1])
    result["stdout"] = proc.stdout
    return result


def make_root(tmp_path: Path, port: int) -> Path:
    root = tmp_path / "root"
    root.mkdir()
    (root / "config.ini").write_text(f"[agent]\nagent_host = 127.0.0.1\nagent_port = {port}\n")
    return root


def test_fresh_process_counts_ids_from_one_and_hears_nothing_before_the_first_event(world, tmp_path, run_py):
    root = make_root(tmp_path, world.port)
    out = run_corvel(run_py, """
        import json, time
        from corvel import agentlink
        r = {"running_at_load": agentlink._running, "attached_at_load": agentlink.is_attached()}
        r["start"] = agentlink.start()
        time.sleep(0.2)
        r["age_before_event"] = agentlink.last_rx_age()
        print(json.dumps(r), flush=True)
        agentlink.stop()
    """, root)
    assert out["running_at_load"] is False and out["attached_at_load"] is False
    assert out["start"] is True
    assert out["age_before_event"] is None
    assert world.requests[0].command == "ping" and world.requests[0].id == "1"


@pytest.mark.time_scale(1)   # measures the back-off in real time
def test_agent_restart_under_a_running_reader_backs_off_and_comes_back(world, tmp_path, run_py):
    import socket

    root = make_root(tmp_path, world.port)
    port = world.port
    # A small control channel, so the subprocess and the test agree on when the agent goes away.
    ctl = socket.socket()
    ctl.bind(("127.0.0.1", 0))
    ctl.listen(4)
    code = """
        import json, socket, time
        from corvel import agentlink, _base
        assert agentlink.start()
        def ask(cmd):
            s = socket.create_connection(("127.0.0.1", CTL), timeout=10)
            s.sendall(cmd.encode() + b"\\n")
            return s.makefile().readline().strip()
        t_down = float(ask("stop"))        # the agent is gone
        while agentlink.is_attached():
            time.sleep(0.01)
        t_lost = time.monotonic()
        ask("restart")                     # back 1.2 s later
        while not agentlink.is_attached():
            time.sleep(0.01)
        t_back = time.monotonic()
        time.sleep(0.2)
        _base.console_flush(5.0)
        print(json.dumps({"lost_after": t_lost - t_down, "back_after": t_back - t_down}), flush=True)
        agentlink.stop()
    """.replace("CTL", str(ctl.getsockname()[1]))

    def control():
        for _ in range(2):
            c, _addr = ctl.accept()
            cmd = c.makefile().readline().strip()
            if cmd == "stop":
                world.stop_agent()
                c.sendall(f"{time.monotonic()}\n".encode())
            else:
                time.sleep(1.2)
                world.start_agent()
                c.sendall(b"ok\n")
            c.close()

    t = threading.Thread(target=control, daemon=True)
    t.start()
    try:
        out = run_corvel(run_py, code, root)
    finally:
        t.join(5)
        ctl.close()
    lines = [ln for ln in out["stdout"].splitlines() if ln.startswith("[agent]")]
    assert lines == [CONNECTED.format(port=port), DOWN.format(port=port), CONNECTED.format(port=port)]
    assert out["lost_after"] < 1.6           # at the latest the first attempt, 1 s after the drop
    assert 2.7 < out["back_after"] < 4.5     # the next attempt after the 2 s pause
