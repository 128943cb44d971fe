"""No game at all when the run starts (nothing on the agent port, no game window on the desktop): the
user hears that the game is not running and what to do, once, and not that it lost the focus; nothing
is pressed into whatever window is in front meanwhile, and the script goes on the moment the user
starts the game. Judged from what the user heard and the keys the desktop and the game took."""

from __future__ import annotations

import threading

from practice_fixtures import world  # noqa: F401  (the fixture)
from practice_world import client, clock, outage
from practice_world import run_control as rc
from run_flows import WHOLE_LINE_PRINT, run_root

NO_GAME = "The game is not running. Start the game and log in; I go on when it is there."
VK_E = 0x45

SCRIPT = WHOLE_LINE_PRINT + """
import corvel
corvel.start()
corvel.keypress("e")
print("pressed")
corvel.stop()
"""


def test_without_a_game_the_run_says_so_once_presses_nothing_and_goes_on_when_it_starts(run_py, tmp_path, world):
    outage.game_gone(world)
    keys_before_the_game: list = []

    def start_the_game():
        if world.wait_until(lambda: NO_GAME in rc.spoken(world), clock.real(90)):
            with world.lock:
                keys_before_the_game.extend(world.keys)
            client.start(world.desktop, client.GAME_PATH, [])

    t = threading.Thread(target=start_the_game, daemon=True)
    t.start()
    r = run_py.ok(SCRIPT, root=run_root(tmp_path, world), timeout=240)
    t.join(5)
    said = rc.spoken(world)
    assert NO_GAME in said, said
    assert said.count(NO_GAME) == 1
    assert "Bot paused." not in said
    assert not any("focus the game window" in s for s in said), said
    assert "Game lost focus" not in r.stdout
    assert keys_before_the_game == [], "keys went to the desktop while no game was there"
    assert "pressed" in r.stdout
    assert any(e.vk == VK_E and e.down for e in world.keys), "the key went to the game once it was there"
    assert "vexor.jar" not in r.stdout
