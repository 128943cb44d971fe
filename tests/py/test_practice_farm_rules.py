"""The practice world plays a farm by the game's rules, met over real loopback TCP as the system meets
it: monsters carry negative ids, a monster killed in a fight lies as a corpse and stands again at its
spawn point, an attack lands only within the class's range, the client sees only its own map within
its view, the farm's monsters stand in the declared spawn zones, and the control channel tallies what
a measured run needs."""

from __future__ import annotations

import json
import time

import pytest

from practice_agent import AgentChannel
from practice_fixtures import _ROOT, world  # noqa: F401  (fixture)
from practice_world import control, protocol
from practice_world.commands import combat, farm, fights, spawns, tally
from practice_world.maps import EXAMPLE_WALL_DIR, load_maps
from practice_world.world import KIND_CHEST, KIND_NPC, KIND_PLAYER

VK_H, VK_K = 72, 75


class Agent(AgentChannel):
    """The request channel, with the entity snapshot read."""

    def snapshot(self) -> dict[int, tuple[int, tuple[int, int], str]]:
        """id -> (hp, tile, name) of every entity record of mobsnap."""
        recs = protocol.split_records(self.call("mobsnap"))
        return {int(r[1]): (int(r[3]), (round(int(r[4]) / 1000), round(int(r[5]) / 1000)), r[6])
                for r in recs[1:]}


@pytest.fixture
def agent(world):  # noqa: F811
    a = Agent(world)
    yield a
    a.close()


def wait_for(pred, timeout: float = 5.0) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(0.02)
    return pred()


def fight(agent, world, target_id: int, presses: int = 40) -> None:
    """Select the nearest entity (the target) and swing until it is dead or the presses run out."""
    agent.press(VK_K)
    with world.lock:
        from practice_world.commands import targets
        assert targets.area(world.state).selected == target_id, "the target key picked the nearest monster"
    for _ in range(presses):
        agent.press(VK_H)
        if agent.snapshot().get(target_id, (0,))[0] == 0:
            return


# --- ids -------------------------------------------------------------------------------------------

@pytest.mark.parametrize("add, negative", [
    (lambda w: w.add_mob("Wolf", tile=(150, 97)), True),
    (lambda w: w.add_mob("Wolf belongs to Stormrider", tile=(150, 97)), False),
    (lambda w: w.add_entity("Stormrider", kind=KIND_PLAYER, tile=(150, 97)), False),
    (lambda w: w.add_entity("Pharmacist", kind=KIND_NPC, tile=(150, 97)), False),
    (lambda w: w.add_entity("Iron Chest", kind=KIND_CHEST, tile=(150, 97)), False),
], ids=["monster", "pet", "player", "npc", "chest"])
def test_monsters_carry_negative_ids_and_everyone_else_positive_ones(world, agent, add, negative):  # noqa: F811
    e = add(world)
    assert agent.snapshot()[e.id][2] == e.name
    assert (e.id < 0) is negative


def test_a_new_monster_never_takes_an_id_already_standing(world):  # noqa: F811
    world.add_mob("Wolf", id=-1001)
    world.add_mob("Wolf", id=-1002)
    ids = [world.add_mob("Rat").id for _ in range(3)]
    assert len(set(ids) | {-1001, -1002}) == 5 and all(i < 0 for i in ids)


def test_every_monster_of_the_farm_has_a_negative_id(world, agent):  # noqa: F811
    farm.setup(world)
    with world.lock:
        monsters = {e.id for e in world.state.entities if e.kind == 8}
    assert monsters and all(i < 0 for i in monsters)


# --- death and return ------------------------------------------------------------------------------

def test_a_monster_killed_in_a_fight_lies_as_a_corpse_and_stands_again_at_its_spawn_point(world, agent):  # noqa: F811
    d = farm.setup(world)               # the farm's own corpse time: as long as a fight's corpse lies
    spawns.configure(world, periods={"Quarry Mite": 2.6})
    mite = next(s for s in d["spawns"] if s["id"] == -205)
    world.set_player(tile=(mite["tile"][0], mite["tile"][1] + 1))
    fight(agent, world, -205)
    seen = []

    def state_of_mite():
        e = agent.snapshot().get(-205)
        now = "gone" if e is None else ("corpse" if e[0] == 0 else "standing")
        if not seen or seen[-1] != now:
            seen.append(now)
        return seen[-2:] == ["gone", "standing"]
    assert wait_for(state_of_mite, 8.0), seen
    assert seen == ["corpse", "gone", "standing"]
    assert agent.snapshot()[-205] == (mite["hp"], tuple(mite["tile"]), "Quarry Mite")
    with world.lock:
        assert [(i, tile) for i, _, tile, _ in fights.area(world.state).deaths] == [(-205, tuple(mite["tile"]))]
        assert [sid for sid, _ in farm.area(world.state).deaths] == [-205]
        assert [sid for sid, _ in spawns.area(world.state).respawns] == [-205]


def test_a_spawn_point_monster_comes_back_again_and_again(world, agent):  # noqa: F811
    world.set_player(tile=(152, 98))
    spawns.add_spawn_point(world, -9, "Reed Wolf", (153, 98), hp=100)
    spawns.configure(world, periods={"Reed Wolf": 0.3}, corpse_secs=0.1)
    for _ in range(3):
        assert wait_for(lambda: spawns.standing(world, -9))
        fight(agent, world, -9)
        assert wait_for(lambda: not spawns.standing(world, -9))
    assert wait_for(lambda: spawns.standing(world, -9))
    with world.lock:
        assert len(fights.area(world.state).deaths) == 3, "each death booked once"
        assert len(spawns.area(world.state).respawns) == 3


def test_a_monster_that_came_back_does_not_bite_before_it_is_hit(world, agent):  # noqa: F811
    world.set_player(tile=(152, 98))
    spawns.add_spawn_point(world, -9, "Reed Wolf", (153, 98), hp=100)
    spawns.configure(world, periods={"Reed Wolf": 0.2}, corpse_secs=0.1)
    fight(agent, world, -9)
    assert wait_for(lambda: not spawns.standing(world, -9))
    assert wait_for(lambda: spawns.standing(world, -9))
    fights.configure(world, bite_hp=500, bite_every=0.05)
    agent.press(VK_K)
    hp = world.state.player.hp
    time.sleep(0.3)
    assert world.state.player.hp == hp


# --- range -----------------------------------------------------------------------------------------

@pytest.mark.parametrize("cls, tiles_off, lands", [
    ("Warrior", 4, True), ("Warrior", 5, True), ("Warrior", 8, False),
    ("Elf", 8, True), ("Elf", 20, True), ("Elf", 25, False),
    ("Priest", 15, True), ("Nomad", 25, False),
])
def test_an_attack_lands_only_within_the_range_of_the_characters_class(world, agent, cls, tiles_off, lands):  # noqa: F811
    world.set_player(tile=(100, 100))
    wolf = world.add_mob("Wolf", tile=(100 + tiles_off, 100), hp=1000)
    combat.configure(world, character_class=cls)
    agent.press(VK_K)
    agent.press(VK_H)
    assert (agent.snapshot()[wolf.id][0] < 1000) is lands
    assert (combat.area(world.state).out_of_range == 0) is lands


def test_a_character_out_of_range_lands_its_blow_once_it_has_walked_up(world, agent):  # noqa: F811
    world.set_player(tile=(100, 100))
    wolf = world.add_mob("Wolf", tile=(110, 100), hp=1000)
    combat.configure(world, character_class="Warrior")
    agent.press(VK_K)
    agent.press(VK_H)
    assert agent.snapshot()[wolf.id][0] == 1000
    agent.call("key", 68, 1, 0, 0)                   # d: walk east
    assert wait_for(lambda: world.state.player.tile[0] >= 107, 5.0)
    agent.call("key", 68, 0, 0, 0)
    agent.press(VK_H)
    assert agent.snapshot()[wolf.id][0] < 1000


# --- what the client sees --------------------------------------------------------------------------

def test_the_client_sees_only_its_own_map_within_its_view(world, agent):  # noqa: F811
    d = farm.setup(world)
    ape = next(s for s in d["spawns"] if s["species"] == "Great Ape")
    assert {s["id"] for s in d["spawns"] if s["zone"] == "normal"} <= set(agent.snapshot())
    # The game's client shows monsters up to its vision radius (79 tiles) on either axis, no farther.
    ax, ay = ape["tile"]
    for tile, seen in (((ax - 79, ay - 10), True), ((ax - 10, ay - 79), True),
                       ((ax - 80, ay), False), ((ax, ay - 80), False)):
        world.set_player(tile=tile)
        assert (ape["id"] in agent.snapshot()) is seen, f"the elite from {tile}: seen {not seen}, expected {seen}"
    farm.teleport_off(world)
    assert not [i for i, (_, _, name) in agent.snapshot().items() if name in ("Quarry Mite", "Great Ape", "Iron Chest")]
    agent.press(VK_K)
    with world.lock:
        from practice_world.commands import targets
        assert targets.selected(world.state) is None, "no target key reaches another map's monsters"


@pytest.mark.parametrize("layout", farm.LAYOUTS)
def test_the_farm_monsters_stand_in_the_declared_spawn_zones_far_apart(world, layout):  # noqa: F811
    d = farm.setup(world, layout=layout)
    zones = json.loads((EXAMPLE_WALL_DIR / "spawn_zones.json").read_text(encoding="utf-8"))[str(d["map_id"])]
    walls = load_maps()[d["map_id"]].blocked_tiles(True)
    used = set()
    for s in d["spawns"]:
        x, y = s["tile"]
        inside = [i for i, z in enumerate(zones) if z["type"] == s["zone"]
                  and z["x1"] <= x <= z["x2"] and z["y1"] <= y <= z["y2"]]
        assert inside, f"{s['species']} {s['id']} stands outside every {s['zone']} zone"
        assert (x, y) not in walls, f"{s['id']} stands in a wall"
        used.update(inside)
    assert len(used) >= 2, "the monsters fill more than one zone"
    centres = [((zones[i]["x1"] + zones[i]["x2"]) / 2, (zones[i]["y1"] + zones[i]["y2"]) / 2) for i in used]
    gap = min(max(abs(a[0] - b[0]), abs(a[1] - b[1])) for a in centres for b in centres if a != b)
    # No class fights in both zones from one spot: a farm walks from one to the other to fight there.
    assert gap > 2 * max(combat.CLASS_RANGES.values()), "one spot reaches both zones with an attack"


# --- the control channel ---------------------------------------------------------------------------

def test_the_control_channel_tallies_a_window_and_starts_the_next(world, agent):  # noqa: F811
    from practice_world.commands import health
    world.set_player(tile=(152, 98), hp=3000)
    spawns.add_spawn_point(world, -9, "Reed Wolf", (153, 98), hp=100)
    spawns.configure(world, periods={"Reed Wolf": 0.2}, corpse_secs=0.1)
    control.ask(world.endpoint, "window")
    fight(agent, world, -9)
    assert wait_for(lambda: spawns.standing(world, -9))
    health.burst(world, 1000)
    assert wait_for(lambda: tally.area(world.state).lowest_hp == 2000), "the world's clock saw the drop"
    agent.press(49)                                   # 1: a red potion
    agent.call("key", 87, 1, 0, 0)                    # w held
    w = control.ask(world.endpoint, "window")
    assert (w["kills"], w["respawns"], w["red_potions"], w["blue_potions"]) == (1, 1, 1, 0)
    assert w["lowest_hp"] == 2000 and w["hp"] == 3500
    assert w["held_keys"] == [87]
    agent.call("key", 87, 0, 0, 0)
    nxt = control.ask(world.endpoint, "window")
    assert nxt["start"] == w["end"]
    assert (nxt["kills"], nxt["respawns"], nxt["red_potions"], nxt["held_keys"]) == (0, 0, 0, [])
    assert nxt["lowest_hp"] == 3500


def test_the_control_channel_is_none_of_the_agents_faults_business(world):  # noqa: F811
    world.faults.refuse_greeting = True
    assert control.ask(world.endpoint, "tally")["map"] == "Brightwater"
    with pytest.raises(ValueError):
        control.ask(world.endpoint, "nonsense")


def test_the_potion_keys_drink_from_the_bags_own_piles(world, agent):  # noqa: F811
    # One stock: what a key drinks is what the bag lists and what the shops add to; a bound key's
    # drinks are tallied as the default key's are.
    from practice_world.commands import bag, health, hotbar
    health.configure(world, potion_cd=0.0)
    world.set_player(hp=1000, max_hp=9000)
    with world.lock:
        bag.set_total(world.state, "Large Red Potion", 2)
        bag.add(world.state, "Large Red Potion", 3)              # a purchase joins the pile
        assert [p.line() for p in bag.piles(world.state)][:1] == ["5 Large Red Potion"]
    control.ask(world.endpoint, "window")
    agent.press(49)
    with world.lock:
        assert bag.total(world.state, "Large Red Potion") == 4
        pile = bag.piles_named(world.state, "Large Red Potion")[0]
        pile.count = 1
    hotbar.bind(world, "1", pile)
    agent.press(49)
    agent.press(49)                                             # the pile is gone: nothing drinks
    w = control.ask(world.endpoint, "window")
    with world.lock:
        assert bag.piles_named(world.state, "Large Red Potion") == [], "a used-up pile leaves the bag"
        assert health.area(world.state).red_stock == 0
    assert w["red_potions"] == 2


def test_a_bound_potion_key_waits_for_the_shared_cooldown_and_ignores_a_held_key(world, agent):  # noqa: F811
    # One cooldown covers the character's potions whichever key drinks them, and the client ignores
    # the repeated key-down of a key still held.
    from practice_world import clock
    from practice_world.commands import bag, health, hotbar
    health.configure(world, potion_cd=1.0)
    world.set_player(hp=1000, max_hp=90000)
    with world.lock:
        bag.set_total(world.state, "Large Red Potion", 5)
        pile = bag.piles_named(world.state, "Large Red Potion")[0]
    hotbar.bind(world, "3", pile)
    heard = world.state.speech_heard
    agent.press(49)                                             # the default key drinks: cooldown on
    agent.press(51)                                             # the bound key inside it
    with world.lock:
        assert bag.total(world.state, "Large Red Potion") == 4, "the bound key drank in the cooldown"
        assert world.state.player.hp == 1000 + health.area(world.state).heal_hp
        assert hotbar.area(world.state).uses == [("3", "Large Red Potion", False)]
        assert [s for _, s, taken in health.area(world.state).presses] == ["red", "red"]
        assert [taken for _, _, taken in health.area(world.state).presses] == [True, False]
        ready_at = health.area(world.state).potion_ready_at
    assert world.wait_until(lambda: clock.now() >= ready_at, 5.0)
    agent.press(51)                                             # after it: drinks and starts it
    agent.press(49)                                             # the default key is now held back
    with world.lock:
        assert bag.total(world.state, "Large Red Potion") == 2 + 1
        assert health.area(world.state).potion_ready_at > ready_at, "the bound key started the cooldown"
        assert [taken for _, _, taken in health.area(world.state).presses] == [True, False, True, False]
    assert world.wait_until(lambda: world.state.speech_heard >= heard + 2, 5.0)
    time.sleep(0.2)
    assert world.state.speech_heard == heard + 2, "only the two drinks spoke"

    health.configure(world, potion_cd=0.0)
    with world.lock:
        ready_at = health.area(world.state).potion_ready_at
    assert world.wait_until(lambda: clock.now() >= ready_at, 5.0)
    agent.call("key", 51, 1, 0, 0)
    agent.call("key", 51, 1, 0, 0)                              # the key is still down: ignored
    agent.call("key", 51, 0, 0, 0)
    with world.lock:
        assert bag.total(world.state, "Large Red Potion") == 2, "a held key's repeat drank"
        assert [u for _, _, u in hotbar.area(world.state).uses] == [False, True, True]
    agent.press(51)                                             # released: the next press drinks
    with world.lock:
        assert bag.total(world.state, "Large Red Potion") == 1


def test_the_pets_potions_share_a_cooldown_of_their_own(world, agent):  # noqa: F811
    from practice_world import clock
    from practice_world.commands import bag, hotbar, keys, pets
    pets.configure(world, potion_cd=1.0)
    world.set_player(hp=1000, max_hp=90000)
    with world.lock:
        keys.area(world.state).pet_hp = keys.area(world.state).pet_mp = 10
        for name in ("Pet Large Red Potion", "Pet Large Blue Potion", "Large Red Potion"):
            bag.set_total(world.state, name, 5)
    for digit, name in (("3", "Pet Large Red Potion"), ("4", "Pet Large Blue Potion"), ("1", "Large Red Potion")):
        hotbar.bind(world, digit, bag.piles_named(world.state, name)[0])
    agent.press(51)                                             # the pet's red potion: its cooldown on
    agent.press(52)                                             # the pet's blue one inside it
    agent.press(49)                                             # the character's potion is not held back
    with world.lock:
        assert [u for _, _, u in hotbar.area(world.state).uses] == [True, False, True]
        assert keys.area(world.state).pet_mp == 10
        ready_at = pets.area(world.state).potion_ready_at
    assert world.wait_until(lambda: clock.now() >= ready_at, 5.0)
    agent.press(52)
    with world.lock:
        assert keys.area(world.state).pet_mp == pets.area(world.state).max_mp
        assert bag.total(world.state, "Pet Large Blue Potion") == 4


def test_the_bag_bar_answers_in_the_world_as_the_games_does(world, agent):  # noqa: F811
    # No menu opened: the bag's keys walk its piles all the same, so a bag scan needs nothing opened.
    from practice_world.commands import bag
    world.set_player(hp=1000)
    agent.press(40)                                             # Down
    agent.press(40)
    agent.call("key", 162, 1, 0, 0)                             # Left Ctrl + Left Alt + Down
    agent.call("key", 164, 1, 0, 0)
    agent.press(40)
    agent.call("key", 164, 0, 0, 0)
    agent.call("key", 162, 0, 0, 0)
    with world.lock:
        a = bag.area(world.state)
        assert a.spoken[:2] == ["50 Large Red Potion", "50 Large Blue Potion"]
        assert a.subcategory == "Collections", "the ring moved on from Potion and Food"
