// The monster rule, field by field, on both lists of the snapshot; and the per-run species names.
#include "patrol/vision_hooks.h"
#include "vision_fixture.h"
#include "combat/hooks.h"
#include "config/config.h"
#include "npc_atlas/npc_atlas.h"

namespace corvel::testing {
namespace {

class MonsterRuleTest : public VisionTest {};

TEST_F(MonsterRuleTest, OnlyNamedNegativeIdsWithOrdinaryHpThatAreNoPetOrPlayerAreMonsters) {
    seams_.install(pt::is_player_name_hook(), [](std::string_view n) { return n == "Tamsin"; });
    struct Case {
        long long id;
        std::string name;
        std::optional<long long> hp;
        bool monster;
    } cases[] = {
        {-5, "Bog Rat", 300, true},
        {0, "Bog Rat", 300, false},
        {7, "Bog Rat", 300, false},
        {-5, "", 300, false},
        {-5, "   ", 300, false},
        {-5, "UnNamed", 300, false},
        {-5, "Rex BELONGS TO Wren", 300, false},
        {-5, " Tamsin ", 300, false},
        {-5, "Bog Rat", 0, false},
        {-5, "Bog Rat", -4, false},
        {-5, "Bog Rat", std::nullopt, false},
        {-5, "Bog Rat", pt::NPC_HP_FLOOR, false},
        {-5, "Bog Rat", pt::NPC_HP_FLOOR - 1, true},
        {-5, "Bog Rat", 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(pt::is_attackable_monster(c.id, c.name, c.hp), c.monster) << c.id << " " << c.name;
}

// The hunt and the grind take their targets from this rule: a service NPC is refused by its name even
// where its HP reads like a monster's, by the default words and by words the user set.
TEST_F(MonsterRuleTest, ANameCarryingAServiceWordIsNeverAMonster) {
    seams_.install(combat::service_npc_name_hook(), [](std::string_view n) { return npc_atlas::is_service_name(n); });
    struct Case {
        std::string keywords;  // the setting npc_atlas_keywords ("" unset)
        std::string name;
        bool monster;
    } cases[] = {
        {"", "Ansible Space-Time Storehouse", false},
        {"", "Potion Merchant Magnus", false},
        {"", " Grocer Sam ", false},
        {"", "Shard Broker", false},
        {"", "Apothecary Lune", false},
        {"", "Northern Envoy", false},
        {"", "Quarry Mite", true},
        {"", "Marsh Leech", true},
        {"", "Marsh Ferryman", true},
        {"ferryman|storehouse", "Marsh Ferryman", false},
        {"ferryman|storehouse", "Ansible Space-Time Storehouse", false},
        {"ferryman|storehouse", "Quarry Mite", true},
    };
    for (const auto& c : cases) {
        config::set("npc_atlas_keywords", c.keywords);
        EXPECT_EQ(pt::is_attackable_monster(-5, c.name, 300), c.monster) << c.keywords << ": " << c.name;
    }
    wire::EntitySnapshot s;
    s.mobs.push_back({.id = -1, .hp = 10, .wx = 1, .wy = 1, .name = "Quarry Mite"});
    s.others.push_back({.id = -2, .f = 0, .hp = 300, .wx = 1, .wy = 1, .name = "Ansible Space-Time Storehouse"});
    s.mobs.push_back({.id = -3, .hp = 300, .wx = 1, .wy = 1, .name = "Ansible Space-Time Storehouse"});
    std::vector<long long> ids;
    for (const auto& m : pt::monster_list(s)) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<long long>{-1}));
}

TEST_F(MonsterRuleTest, AFailingPlayerLookupLeavesTheEntityAMonster) {
    seams_.install(pt::is_player_name_hook(), [](std::string_view) -> bool { throw std::runtime_error("no list"); });
    EXPECT_TRUE(pt::is_attackable_monster(-5, "Bog Rat", 300));
}

TEST_F(MonsterRuleTest, BothListsUseTheOneRuleAndChestsNeverPass) {
    wire::EntitySnapshot s;
    s.mobs.push_back({.id = -1, .hp = 10, .wx = 1, .wy = 1, .name = "Bog Rat"});
    s.mobs.push_back({.id = 4, .hp = 10, .wx = 1, .wy = 1, .name = "Rex"});
    s.others.push_back({.id = -2, .f = 0, .hp = 10, .wx = 1, .wy = 1, .name = "Marsh Wisp"});
    s.others.push_back({.id = -3, .f = 0, .hp = 9000000, .wx = 1, .wy = 1, .name = "Grocer"});
    s.chests.push_back({.id = -4, .wx = 1, .wy = 1, .name = "Chest", .f = 8});
    std::vector<long long> ids;
    for (const auto& m : pt::monster_list(s)) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<long long>{-1, -2}));
    ASSERT_FALSE(s.chests.empty());
    EXPECT_FALSE(pt::is_attackable_monster(s.chests[0]));
    EXPECT_TRUE(pt::class0_monsters({}).empty());
}

TEST_F(MonsterRuleTest, DeclaredAndNotedNamesAreTrimmedLowerCasedAndTheRunResetEmptiesThem) {
    pt::declare_monsters({"Bog Rat", "", "  Marsh Wisp "});
    pt::note_real_monster("GREAT APE");
    pt::note_real_monster("  ");
    EXPECT_EQ(pt::monster_names(), (std::set<std::string>{"bog rat", "marsh wisp", "great ape"}));
    pt::reset_monster_names();
    EXPECT_TRUE(pt::monster_names().empty());
}

}  // namespace
}  // namespace corvel::testing
