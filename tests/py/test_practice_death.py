"""The practice world plays death by the game's rules, met over loopback TCP as the system meets it: HP
that reaches 0 kills with the game's two lines and the respawn menu, whatever took the last HP; a dead
character takes no key but the menu's and deals no damage; the city respawn lands on the city's own
map; a slow menu answers its keys late; a deadly farm dies on its own clock; `python3 -m practice_world`
offers it."""

from __future__ import annotations

import json
import socket
import subprocess
import sys
import threading
import time

import pytest

from practice_agent import AgentChannel
from practice_fixtures import _ROOT, world  # noqa: F401  (fixture)
from practice_world import clock, protocol
from practice_world.commands import death, health, keys, targets
from practice_world.maps import EXAMPLE_WALL_DIR, load_maps

VK_W, VK_S, VK_D, VK_R, VK_H, VK_ENTER = 87, 83, 68, 82, 72, 13


class Agent(AgentChannel):
    """The request channel and the push channel, as the system's agent link opens them."""

    def __init__(self, world):  # noqa: F811
        super().__init__(world)
        self.push = socket.create_connection(world.endpoint, timeout=None)
        self.push.sendall(b"HELLO events\n")
        self.pf = self.push.makefile("rb")
        assert self.pf.readline().startswith(b"READY events")
        assert world.wait_push_clients(1)
        self.said: list[str] = []
        threading.Thread(target=self._listen, daemon=True).start()

    def _listen(self) -> None:
        for raw in self.pf:
            parts = raw.decode().split(" ", 2)
            if len(parts) == 3 and parts[1] == "speech":
                self.said.append(protocol.dec(parts[2].rstrip("\r\n")))

    def heard(self, text: str, timeout: float = 3.0) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.said:
                return True
            time.sleep(0.02)
        return False

    def close(self) -> None:
        super().close()
        self.push.close()


@pytest.fixture
def agent(world):  # noqa: F811
    a = Agent(world)
    yield a
    a.close()


def dead(world) -> bool:  # noqa: F811
    with world.lock:
        return death.is_dead(world.state)


@pytest.mark.parametrize("take_the_last_hp", [
    pytest.param(lambda w: health.configure(w, damage_per_sec=20000.0), id="damage over time"),
    pytest.param(lambda w: health.burst(w, 999999), id="a burst"),
])
def test_hp_that_reaches_zero_kills_with_the_games_lines_and_the_respawn_menu(world, agent, take_the_last_hp):  # noqa: F811
    wolf = world.add_mob("Reed Wolf", wx=153000, wy=98000, hp=900)
    world.set_player(tile=(152, 98))
    with world.lock:
        targets.area(world.state).selected = wolf.id
    take_the_last_hp(world)
    assert agent.heard("You were killed by Reed Wolf")
    assert agent.heard(death.MENU_PROMPT)
    assert agent.said.index("You were killed by Reed Wolf") < agent.said.index(death.MENU_PROMPT)
    assert dead(world)
    assert agent.call("playerhp") == "0"
    with world.lock:
        assert death.area(world.state).deaths == ["Reed Wolf"], "one death, named after its killer"


def test_a_dead_character_takes_no_key_but_the_respawn_menus(world, agent):  # noqa: F811
    world.set_player(tile=(152, 98))
    wolf = world.add_mob("Reed Wolf", wx=153000, wy=98000, hp=900)
    with world.lock:
        targets.area(world.state).selected = wolf.id
    death.kill(world, "Reed Wolf")
    assert agent.heard(death.MENU_PROMPT)
    agent.call("key", VK_D, 1, 0, 0)                 # held as a walk holds it, repeats and all
    agent.call("key", VK_D, 1, 0, 0)
    time.sleep(0.3)
    agent.call("key", VK_D, 0, 0, 0)
    agent.press(VK_H)                                # the practice world's first attack
    agent.call("move", 4)
    agent.press(VK_R)
    time.sleep(0.3)
    with world.lock:
        assert world.state.player.tile == (152, 98), "a dead character walks nowhere"
        assert world.state.entity(wolf.id).hp == 900, "a dead character deals no damage"
        assert death.area(world.state).moves_while_dead == 1
        took = death.area(world.state).keys_while_dead
    assert [(vk, rep) for _, vk, rep in took] == [(VK_D, False), (VK_D, True), (VK_H, False), (VK_R, False)]
    assert not any(line.startswith("0;") for line in agent.said), "R is not answered while dead"
    agent.press(VK_S)
    assert agent.heard(death.CITY_ROW), "the menu itself still takes its keys"
    agent.press(VK_ENTER)
    assert agent.heard(death.QUESTION)
    agent.press(VK_S)
    assert agent.heard(death.CONFIRM)
    agent.press(VK_ENTER)
    assert world.wait_until(lambda: not death.is_dead(world.state))
    agent.press(VK_R)
    assert agent.heard(f"{world.state.player.max_hp}; {keys.area(world.state).mp}"), "alive: R answers again"


@pytest.mark.parametrize("native", [True, False], ids=["a native box", "an in-client box"])
def test_a_death_closes_the_quantity_box_unanswered_and_the_panels_behind_it(world, agent, native):  # noqa: F811
    answered = []
    with world.lock:
        keys.area(world.state).panels[:] = ["npc menu: Potion Merchant Magnus", "counter: Potion Merchant Magnus"]
    q = world.desktop.open_quantity(native=native)
    q.on_accept = lambda ctx, value: answered.append(value)
    q.value = "4"                                     # typed before the death
    death.kill(world, "Reed Wolf")
    assert agent.heard(death.MENU_PROMPT)
    with world.lock:
        assert world.desktop.quantity_dialog() is None, "the box went with the death"
        assert keys.area(world.state).panels == [], "the menus and the list behind it too"
        assert world.state.focus is None
    assert world.desktop.cancelled == 0 and world.desktop.quantities == [] and answered == []
    agent.press(VK_S)
    assert agent.heard(death.CITY_ROW), "the respawn menu has the keys"


def test_a_slow_menu_speaks_its_answer_to_each_key_that_much_later(world, agent):  # noqa: F811
    death.configure(world, row_after=2.0)
    death.kill(world)
    assert agent.heard(death.MENU_PROMPT)
    for vk, answer in ((VK_S, death.CITY_ROW), (VK_ENTER, death.QUESTION), (VK_S, death.CONFIRM)):
        pressed = clock.now()
        agent.press(vk)
        assert agent.heard(answer, timeout=clock.real(2.0) + 10.0), answer
        assert clock.now() - pressed >= 1.9, f"{answer!r} came with its key"
    agent.press(VK_ENTER)
    assert world.wait_until(lambda: death.area(world.state).respawns == 1)


def test_late_lines_are_said_in_the_order_they_fall_due_however_slow_one_is_to_say(world, agent):  # noqa: F811
    # The box's question (Enter's answer) is due a moment before "Confirm" (the "s" right after it);
    # a computer slow to say the question must not let the row overtake it.
    death.configure(world, row_after=0.3)
    death.kill(world)
    assert agent.heard(death.MENU_PROMPT)
    agent.press(VK_S)
    assert agent.heard(death.CITY_ROW)
    say = world.push_speech

    def slow_question(text):
        if text == death.QUESTION:
            time.sleep(0.5)
        return say(text)

    world.push_speech = slow_question
    agent.press(VK_ENTER)
    agent.press(VK_S)
    assert agent.heard(death.CONFIRM, timeout=10.0)
    assert agent.said[-2:] == [death.QUESTION, death.CONFIRM], agent.said


def test_the_city_respawn_lands_on_a_walkable_tile_of_the_citys_own_map(world, agent):  # noqa: F811
    a = death.DeathArea()
    sizes = json.loads((EXAMPLE_WALL_DIR / "map_sizes.json").read_text(encoding="utf-8"))
    w, h = sizes[str(a.city_map)]
    x, y = a.city_tile
    assert 0 < x < w - 1 and 0 < y < h - 1, f"{a.city_tile} lies on the {w} x {h} city"
    assert a.city_tile not in load_maps()[a.city_map].blocked_tiles()
    death.kill(world)
    for vk in (VK_S, VK_ENTER, VK_S, VK_ENTER):
        agent.press(vk)
    assert world.wait_until(lambda: death.area(world.state).respawns == 1)
    with world.lock:
        assert world.state.map_id == a.city_map and world.state.player.tile == a.city_tile
        assert world.state.player.hp == world.state.player.max_hp


def test_a_deadly_farm_dies_on_its_own_clock_after_each_respawn(world, agent):  # noqa: F811
    world.set_player(tile=(152, 98))
    death.configure(world, die_every=0.5)
    assert world.wait_until(lambda: death.is_dead(world.state), timeout=3.0)
    for vk in (VK_S, VK_ENTER, VK_S, VK_ENTER):
        agent.press(vk)
    assert world.wait_until(lambda: death.area(world.state).respawns == 1)
    assert world.wait_until(lambda: death.is_dead(world.state), timeout=3.0), "dies again once alive for 0.5 s"
    with world.lock:
        a = death.area(world.state)
        assert len(a.died_at) == 2 and a.died_at[1] - a.respawned_at[0] >= 0.5


def test_the_command_line_offers_a_deadly_farm():
    out = subprocess.run([sys.executable, "-m", "practice_world", "--help"], cwd=_ROOT, capture_output=True,
                         text=True, timeout=30)
    assert out.returncode == 0
    assert "--die-every" in out.stdout and "--damage" in out.stdout


def test_the_command_line_makes_a_closed_client_a_dead_reader_and_a_dead_start(world):  # noqa: F811
    # The options python3 -m practice_world offers, applied as it applies them: the client closes on
    # the world's clock, no screen reader runs, and a client started again never comes up.
    from practice_world import __main__ as cli
    from practice_world import client, screen_reader
    out = subprocess.run([sys.executable, "-m", "practice_world", "--help"], cwd=_ROOT, capture_output=True,
                         text=True, timeout=30)
    for option in ("--close-client-after", "--dead-reader", "--dead-start"):
        assert option in out.stdout, out.stdout
    with world.lock:
        game = world.desktop.game_pid
    cli.faults(world, close_client_after=0.3, dead_reader=True, dead_start=True)
    assert screen_reader.pid(world) == 0 and not screen_reader.talking(world)
    assert world.wait_until(lambda: not world.desktop.processes[game].alive, timeout=5.0), "the client closed"
    with world.lock:
        started = client.start(world.desktop, client.GAME_PATH, [])
    assert started
    time.sleep(clock.real(client.area(world).boot_delay) + 0.5)
    with world.lock:
        assert world.desktop.game_pid != started and world.desktop.processes[started].alive, "no window came up"
