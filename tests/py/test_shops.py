"""The shop foundations against the practice world over loopback TCP: the purse hearing the bag and
the counter and remembering prices across runs, typed quantities proved by the game's answer with
the route memory, the quantity watchdog, the world check and the bag's subcategory walk.
"""

from __future__ import annotations

import json
import time

import pytest

import threading

from corvel import actions, keypress, shared_state, speech
from desktop_fixtures import game, heard, now, wait_until, world  # noqa: F401
from practice_world import clock
from practice_world.commands import bag, keys as game_keys, npcs, shops
from practice_world.world import KIND_NPC

MERCHANT = "Potion Merchant Magnus"
WARES = [shops.Ware("Pet Rice Roll", 1000), shops.Ware("Large Red Potion", 250)]


# ---- the purse ------------------------------------------------------------------------------------

PURSE_RUN = """
import time, corvel
from corvel import purse, speech
print(purse.price_of("pet rice roll"), purse.balance())
speech.inject("arnebia: 10,667")
speech.inject("Pet Rice Roll;unit price 1,000 arnebia;stock 99")
speech.inject("Large Red Potion;unit price 250 arnebia;stock 99")
print(purse.balance(), purse.affordable("Pet Rice Roll", 45), purse.summary())
time.sleep(3.6)   # the writer gathers for 3 s before it saves
"""


def test_the_purse_hears_its_lines_and_the_prices_outlive_the_run(run_py, bot_root):
    first = run_py.ok(PURSE_RUN, root=bot_root)
    assert first.stdout.splitlines() == ["None None", "10667 10 10667 Arnebia on hand (2 shop prices heard)"]
    saved = bot_root / "scripts" / "wall" / "shop_prices.json"
    assert json.loads(saved.read_text(encoding="utf-8")) == {"large red potion": 250, "pet rice roll": 1000}
    assert "arnebia" not in saved.read_text(encoding="utf-8").replace("\n", " ").split(":")[0]

    # The next process knows the prices at import, but never the balance.
    second = run_py.ok("from corvel import purse; print(purse.price_of('Pet Rice Roll'), purse.balance(), "
                       "purse.affordable('pet rice roll', 45))", root=bot_root)
    assert second.stdout.split() == ["1000", "None", "45"]


# ---- typed quantities ---------------------------------------------------------------------------

@pytest.fixture
def counter(game):
    """The character beside a merchant whose listing is open; each `order()` opens a quantity dialog."""
    game.set_player(tile=(152, 98))
    game.add_entity(MERCHANT, KIND_NPC, tile=(153, 98))
    npcs.configure(game, rows={MERCHANT: ["Buy", "Leave"]})
    shops.configure(game, listings={MERCHANT: WARES}, balance=10667)
    actions._reset_quantity_routes()
    t = now()
    keypress("enter")          # the merchant's menu, on "Buy"
    keypress("enter")          # the listing
    assert heard("arnebia: 10,667", t) and heard("Pet Rice Roll;unit price 1,000 arnebia", t)

    def order():
        mark = now()
        keypress("enter")
        assert heard("Please enter quantity", mark)
        assert game.desktop.quantity_dialog() is not None

    game.order = order
    yield game
    actions._reset_quantity_routes()
    shared_state.suppress_focus_pause.set()


def test_with_only_real_keystrokes_reaching_the_box_the_first_order_is_answered(counter):
    shops.configure(counter, native=True)
    counter.order()
    assert actions._type_quantity("5") is True
    assert shops.area(counter.state).orders == [("Pet Rice Roll", "5")]
    assert actions._quantity_route == "sendinput"
    counter.order()
    assert actions._type_quantity("2") is True
    assert actions._quantity_route == "sendinput" and actions._quantity_routes_failed == set()
    assert shops.area(counter.state).balance == 10667 - 7 * 1000
    assert actions._in_shop_quantity() is True


def test_with_only_the_agents_text_reaching_it_the_first_order_fails_and_the_next_works(counter):
    shops.configure(counter, native=False)
    counter.order()
    assert actions._type_quantity("3") is False
    assert counter.desktop.quantity_dialog() is None, "a silent box is escaped, never left open"
    assert shops.area(counter.state).orders == []
    assert wait_until(lambda: "The quantity box did not take the number." in counter.desktop.spoken, 2.0)
    assert actions._quantity_routes_failed == {"sendinput"}

    counter.order()
    assert actions._type_quantity("3") is True
    assert shops.area(counter.state).orders == [("Pet Rice Roll", "3")]
    assert actions._quantity_route == "awt"


def test_the_watchdog_escapes_a_dialog_still_open_after_its_time(counter):
    shops.configure(counter, native=False)     # real keystrokes go nowhere: the entry waits on silence
    counter.order()
    started = time.monotonic()
    done = []
    th = threading.Thread(target=lambda: done.append(actions._type_quantity("4", watchdog_secs=1.0)))
    th.start()
    assert wait_until(lambda: counter.desktop.quantity_dialog() is None, 4.0)
    # Four of the engine's seconds (the game clock runs the suite's speed).
    assert time.monotonic() - started < clock.real(4.0), "the watchdog, not the entry's own end, closed it"
    assert not shared_state.suppress_focus_pause.is_set()
    th.join(10.0)
    assert done == [False]


def test_a_late_overweight_is_the_games_answer_and_falls_inside_the_shop_window(counter):
    shops.configure(counter, native=True, room=5, overweight_delay=0.5)
    counter.order()
    mark = now()
    assert actions._type_quantity("8") is True       # the refusal is an answer: the box took the number
    assert heard("overweight", mark, 1.0)
    assert shops.area(counter.state).balance == 10667, "nothing was bought"
    assert actions._in_shop_quantity() is True


# ---- the world check and the bag's tabs -----------------------------------------------------------

def test_ensure_in_the_world_closes_two_panels_and_leaves_no_game_menu_open(game):
    with game.lock:
        game_keys.area(game.state).panels[:] = ["npc menu: " + MERCHANT, "shop: " + MERCHANT]
    assert actions.ensure_in_the_world("before starting the patrol") is True
    with game.lock:
        assert game_keys.area(game.state).panels == []
    assert [r.args[0] for r in game.requests_for("key") if r.args[1] == "1"].count("27") == 2


@pytest.mark.parametrize("start", bag.SUBCATEGORIES)
def test_nav_to_subcategory_all_items_arrives_from_any_start(game, start):
    bag.configure(game, subcategory=start, main="items")
    with game.lock:
        game_keys.area(game.state).panels[:] = ["game menu", f"game menu: items;{start}"]
    t = now()
    speech.inject("71818; 71818")   # another thread's poll just before
    assert actions.nav_to_subcategory("All items") is True
    assert bag.area(game.state).subcategory == "All items"
    assert time.monotonic() - t < clock.real(12.0)
