"""The practice world's game clock: the scale it starts from, its readings across scale changes, and
a world whose game runs k times faster (walking, respawns, the game's slow answers) at scale k.
"""

from __future__ import annotations

import importlib
import math
import socket
import threading
import time

import pytest

from practice_fixtures import _ROOT  # noqa: F401  (puts the repository on sys.path)
from practice_world import World, clock, protocol
from practice_world.commands import keys as game_keys
from practice_world.commands import spawns, speech_game, walking

VK_A, VK_D, VK_E = 65, 68, 69
EPS = 1e-6      # float rounding of readings near k * time.monotonic()


@pytest.fixture
def game_clock(monkeypatch):
    """The clock module, put back afterwards as the process started it: its scale from the
    environment and, at scale 1, readings equal to time.monotonic() again for the tests after these."""
    try:
        yield clock
    finally:
        monkeypatch.undo()
        importlib.reload(clock)


@pytest.fixture
def scaled_world(game_clock):
    """A started world in this process; the test sets the scale. Stopped before the clock is reset."""
    w = World()
    w.start(port=0)
    try:
        yield w
    finally:
        w.stop()
    assert not w.errors, "the practice world failed:\n" + "\n".join(w.errors)


class Rpc:
    def __init__(self, endpoint, greet: bool = True):
        self.sock = socket.create_connection(tuple(endpoint), timeout=5.0)
        self.f = self.sock.makefile("rb")
        if greet:
            assert self.hello().startswith(b"READY rpc")

    def hello(self) -> bytes:
        self.sock.sendall(b"HELLO rpc\n")
        return self.f.readline()

    def ask(self, method: str, *args) -> str | None:
        self.sock.sendall(protocol.request_line(1, method, *map(str, args)))
        _, status, payload = protocol.parse_reply(self.f.readline())
        assert status == protocol.STATUS_OK, payload
        return payload

    def close(self) -> None:
        self.f.close()
        self.sock.close()


# --- the scale the process starts from ---------------------------------------------------------

@pytest.mark.parametrize("value, expected", [
    (None, 1.0), ("", 1.0), ("1", 1.0), ("4", 4.0), ("2.5", 2.5), (" 3 ", 3.0), ("1e1", 10.0),
    ("0.5", 1.0), ("0", 1.0), ("-4", 1.0), ("nan", 1.0), ("inf", 1.0), ("-inf", 1.0),
    ("fast", 1.0), ("4x", 1.0),
])
def test_the_scale_comes_from_the_environment(game_clock, monkeypatch, value, expected):
    if value is None:
        monkeypatch.delenv(clock.ENV, raising=False)
    else:
        monkeypatch.setenv(clock.ENV, value)
    importlib.reload(clock)
    assert clock.scale() == expected
    # Started from the environment the reading is scale * time.monotonic(): time.monotonic()
    # itself at scale 1, and the same game clock in every process started with the same scale.
    before = time.monotonic()
    reading = clock.now()
    after = time.monotonic()
    assert expected * before - EPS <= reading <= expected * after + EPS


# --- readings across scale changes --------------------------------------------------------------

def _rate_holds(k: float) -> None:
    """Between two readings the clock advanced k times the real time between them."""
    ra1 = time.monotonic()
    ga = clock.now()
    ra2 = time.monotonic()
    time.sleep(0.03)
    rb1 = time.monotonic()
    gb = clock.now()
    rb2 = time.monotonic()
    assert k * (rb1 - ra2) - EPS <= gb - ga <= k * (rb2 - ra1) + EPS


def test_now_stays_continuous_and_runs_at_each_new_scale(game_clock):
    prev = clock.scale()
    for k in (8.0, 3.0, 1.0, 20.0, 1.5, 1.0):
        r0 = time.monotonic()
        before = clock.now()
        clock.set_scale(k)
        after = clock.now()
        r1 = time.monotonic()
        # No jump either way: at most what the faster of the two scales makes of the real time.
        assert 0.0 <= after - before <= max(k, prev) * (r1 - r0) + EPS
        assert clock.scale() == k
        _rate_holds(k)
        prev = k


def test_now_never_goes_backwards_for_any_thread_while_the_scale_changes(game_clock):
    stop = threading.Event()
    seen: list[list[float]] = [[] for _ in range(4)]

    def read(out: list[float]) -> None:
        while not stop.is_set():
            out.append(clock.now())

    threads = [threading.Thread(target=read, args=(out,), daemon=True) for out in seen]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 0.4
    scales = (50.0, 1.0, 30.0, 2.0)
    i = 0
    while time.monotonic() < deadline:
        clock.set_scale(scales[i % len(scales)])
        i += 1
    stop.set()
    for t in threads:
        t.join(timeout=5.0)
    assert i > 100
    for out in seen:
        assert out and all(a <= b for a, b in zip(out, out[1:]))


@pytest.mark.parametrize("bad", [0.5, 0.0, -2.0, math.nan, math.inf])
def test_a_scale_below_one_or_not_finite_is_refused(game_clock, bad):
    clock.set_scale(4.0)
    with pytest.raises(ValueError):
        clock.set_scale(bad)
    assert clock.scale() == 4.0
    _rate_holds(4.0)


def test_sleep_waits_game_seconds(game_clock):
    clock.set_scale(10.0)
    r0, g0 = time.monotonic(), clock.now()
    clock.sleep(1.0)
    r1, g1 = time.monotonic(), clock.now()
    assert g1 - g0 >= 1.0 - EPS        # never short of the game time asked for
    assert r1 - r0 < 0.5               # a tenth of it in real time, far below the unscaled second


# --- a world at scale k ---------------------------------------------------------------------

def _walk(w: World, rpc: Rpc, vk: int, real_seconds: float) -> tuple[float, float, float]:
    """Hold a direction key for a while: (tiles walked, real seconds, game seconds) of the stretch."""
    rpc.ask("key", vk, 1, 0, 0)
    try:
        assert w.wait_until(lambda: game_keys.area(w.state).walked > 0.0, 5.0)
        with w.lock:
            w0, r0, g0 = game_keys.area(w.state).walked, time.monotonic(), clock.now()
        time.sleep(real_seconds)
        with w.lock:
            w1, r1, g1 = game_keys.area(w.state).walked, time.monotonic(), clock.now()
    finally:
        rpc.ask("key", vk, 0, 0, 0)
    assert w.update(lambda s: walking.area(s).refused) == 0, "a step was refused: the walk was cut short"
    return w1 - w0, r1 - r0, g1 - g0


def test_a_world_at_scale_k_walks_k_times_further_a_real_second(scaled_world):
    w, k = scaled_world, 5.0
    speed = game_keys.area(w.state).speed
    clock.set_scale(1.0)
    rpc = Rpc(w.endpoint)
    try:
        slow = _walk(w, rpc, VK_D, 0.8)
        w.update(lambda s: setattr(game_keys.area(s), "walked", 0.0))
        clock.set_scale(k)
        fast = _walk(w, rpc, VK_A, 0.8)
    finally:
        rpc.close()
    slow_rate, fast_rate = slow[0] / slow[1], fast[0] / fast[1]
    assert 0.6 * k <= fast_rate / slow_rate <= 1.4 * k
    # Per game second the pace is the game's own at either scale.
    for tiles, _, game_seconds in (slow, fast):
        assert 0.75 * speed <= tiles / game_seconds <= 1.25 * speed


def test_a_spawn_point_stands_again_after_its_period_of_game_time(scaled_world):
    w, k, period = scaled_world, 12.0, 6.0
    clock.set_scale(k)
    spawns.add_spawn_point(w, -9, "Reed Wolf", tile=(160, 100))
    spawns.configure(w, periods={"Reed Wolf": period})
    r0 = time.monotonic()
    spawns.kill(w, -9)
    assert w.wait_until(lambda: spawns.standing(w, -9), 5.0)
    real_wait = time.monotonic() - r0
    a = spawns.area(w.state)
    [(_, died)], [(_, back)] = a.kills, a.respawns
    # Never early on the game clock; late by a few ticks' worth of game time at most.
    assert period <= back - died <= period + k * 0.5
    assert real_wait < period / 2


def _reply_delay(w: World, d: float) -> float:
    w.faults.delay["ping"] = d
    rpc = Rpc(w.endpoint)
    try:
        t0 = time.monotonic()
        assert rpc.ask("ping") == "pong"
        return time.monotonic() - t0
    finally:
        rpc.close()


def _ready_delay(w: World, d: float) -> float:
    w.faults.ready_delay["rpc"] = d
    rpc = Rpc(w.endpoint, greet=False)
    try:
        t0 = time.monotonic()
        assert rpc.hello().startswith(b"READY rpc")
        return time.monotonic() - t0
    finally:
        rpc.close()


def _position_line_delay(w: World, d: float) -> float:
    speech_game.configure(w, position_reply_delay=d)
    heard = w.state.speech_heard
    rpc = Rpc(w.endpoint)
    try:
        t0 = time.monotonic()
        rpc.ask("key", VK_E, 1, 0, 0)
        assert w.wait_until(lambda: w.state.speech_heard > heard, 10.0)
        return time.monotonic() - t0
    finally:
        rpc.close()


def _agent_down_for(w: World, d: float) -> float:
    t0 = time.monotonic()
    w.restart_agent(down_for=d)
    return time.monotonic() - t0


@pytest.mark.parametrize("pace", [_reply_delay, _ready_delay, _position_line_delay, _agent_down_for],
                         ids=["agent reply", "READY", "position line", "agent away"])
def test_the_games_own_delays_are_game_seconds(scaled_world, pace):
    k, d = 8.0, 4.0
    clock.set_scale(k)
    took = pace(scaled_world, d)
    assert 0.9 * d / k <= took < d / 2
