// The reference tables: order, exact texts, and the rows whose matching scripts rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/regex.h"
#include "game_strings/game_strings.h"

namespace gs = corvel::game_strings;
using corvel::Regex;

namespace {

Regex row(const char* key) {
    auto p = gs::pattern(key);
    EXPECT_TRUE(p.has_value()) << key;
    return Regex(p.value_or("(?!)"));  // case-sensitive, as the table is meant
}

TEST(GameStrings, KeysComeInTheirFixedOrderAndEveryPatternCompiles) {
    const std::vector<std::string> keys = {
        "game_title", "players_class", "attack_mark", "items", "items_getcount", "frag_match", "fragstor_welcome",
        "frag_buy", "frag_sell", "frag_success", "searchitems_select_category", "searchitems_next_page",
        "sellcollection_welcome", "sellcollection_money", "sellcollection_empty", "sellcollection_pattern",
        "masterweapons_enhance_equipment", "masterweapons_enhancement_level", "masterweapons_money",
        "masterweapons_start", "masterweapons_empty_gems", "mastersynthfrag_first", "mastersynthfrag_frag",
        "mastersynthfrag_level1", "mastersynthfrag_getcount", "mastersynthfrag_money", "mastersynthfrag_setvalue",
        "mastersynthfrag_packetname", "mastersynthfrag_empty_gems", "mastersynthfrag_getrang",
        "mastersynthfrag_getcountgems", "mastersynthfrag_setcheckbox", "mastersynthfrag_setvaluegems",
        "xp_control_str", "overweight", "mortal_message", "select_respawn_method", "about_to_damage",
        "banks_name_red", "banks_name_blue", "banks_personal", "tab_pets", "pet_hp", "pet_cd", "box",
        "no_vitality", "makesocket_spliter", "makesocket_start", "makesocket", "equipment_tab", "equipment_wear",
        "public_aria", "drop_hours", "drop_minutes", "drop_seconds", "fusion_beasts", "edge", "wall", "mode_all",
        "mode_own_side", "mode_enemies", "mode_npcs", "combat_all_mode", "combat_team_mode", "combat_gang_mode",
        "combat_moral_mode", "combat_pacifist_counter", "combat_pacifist", "char_info", "char_load", "xp_card",
        "storage_npc", "storage_taken", "login_button", "login_char", "respawn_city", "respawn_confirm",
        "bag_discard_prompt", "storage_item_re"};
    ASSERT_EQ(gs::patterns().size(), 79u);
    ASSERT_EQ(keys.size(), 79u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(gs::patterns()[i].first, keys[i]) << "row " << i;
        EXPECT_NO_THROW(Regex(gs::patterns()[i].second)) << keys[i];
    }
}

TEST(GameStrings, PatternsAreStoredByteForByte) {
    const std::vector<std::pair<const char*, const char*>> exact = {
        {"mastersynthfrag_level1", "^Level 1 "},      // trailing blank
        {"mastersynthfrag_getcount", " Shard(\\d+)"},  // leading blank
        {"banks_personal", "\\(restricted\\)"},
        {"sellcollection_pattern", "(\\d+)\\s+(.*?)\\;\\s+Unit\\s+price\\s+(\\d+)\\s+arnebia"},
        {"char_info",
         "^(.+),(\\d+);(.+);(.+) ; level (\\d+); upgrading requires (\\d+) experience; battlefield merit points "
         "(\\d+)$"},
        {"xp_card", "^(\\d+)% EXP bonus;(.+);(.+);$"},
        {"players_class", "^(warrior|Orc|hunter|assassin|mage|elf|priest|sorcerer)"},
        {"makesocket_spliter", ";"},
        {"mode_own_side", "^own side$"},
        {"combat_pacifist_counter", "^pacifist mode with counterattack$"},
        {"combat_moral_mode", "^Moral Mode$"},
    };
    for (const auto& [key, text] : exact) EXPECT_EQ(gs::pattern(key), std::string(text)) << key;
    EXPECT_EQ(gs::pattern("no_such_key"), std::nullopt);
}

TEST(GameStrings, ModeRowsAreBuiltFromTheModeLists) {
    EXPECT_EQ(gs::mode_values(), (std::vector<std::string>{"all", "own side", "enemies", "NPCs"}));
    EXPECT_EQ(gs::combat_mode_values(),
              (std::vector<std::string>{"all mode", "team mode", "gang mode", "Moral Mode",
                                        "pacifist mode with counterattack", "pacifist mode"}));
    const char* mode_keys[] = {"mode_all", "mode_own_side", "mode_enemies", "mode_npcs"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(*gs::pattern(mode_keys[i]), "^" + gs::mode_values()[i] + "$");
    const char* combat_keys[] = {"combat_all_mode",  "combat_team_mode",        "combat_gang_mode",
                                 "combat_moral_mode", "combat_pacifist_counter", "combat_pacifist"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(*gs::pattern(combat_keys[i]), "^" + gs::combat_mode_values()[i] + "$");
}

TEST(GameStrings, RowsMatchTheGamesLinesCaseSensitively) {
    struct Case {
        const char* key;
        const char* line;
        bool found;
    };
    const Case cases[] = {
        {"mode_npcs", "NPCs", true},          {"mode_npcs", "npcs", false},
        {"wall", "Wall", true},               {"wall", "wall", false},
        {"edge", "edge", true},               {"edge", "edge of the map", false},
        {"edge", "the edge", false},          {"char_load", "load 12/40", true},
        {"char_load", "load 12/40 kg", false}, {"mastersynthfrag_getcount", "Level 3 Shard12", true},
        {"mastersynthfrag_getcount", "Level 3 Shard 12", false}, {"mastersynthfrag_getcount", "Shard12", false},
        {"mastersynthfrag_level1", "Level 1 Ruby", true}, {"mastersynthfrag_level1", "Level 12 Ruby", false},
        {"about_to_damage", "Iron Sword about to damage", true}, {"about_to_damage", "about to damage soon", false},
        {"players_class", "Orc; level 40", true}, {"players_class", "orc; level 40", false},
    };
    for (const Case& c : cases) EXPECT_EQ(row(c.key).search(c.line).has_value(), c.found) << c.key << " / " << c.line;
}

TEST(GameStrings, CapturedGroupsCarryTheLinesValues) {
    for (const char* line : {"Large Red Potion:12", "Large Red Potion:   12"}) {
        auto m = row("storage_item_re").search(line);
        ASSERT_TRUE(m) << line;
        EXPECT_EQ(m->group(1), "Large Red Potion");
        EXPECT_EQ(m->group(2), "12");
    }
    auto info = row("char_info").search(
        "Ardent,104233;warrior;male ; level 41; upgrading requires 5200 experience; battlefield merit points 17");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->groups(), (std::vector<std::optional<std::string>>{"Ardent", "104233", "warrior", "male", "41",
                                                                        "5200", "17"}));
    auto sold = row("sellcollection_pattern").search("12 Spirit Herb; Unit price 30 arnebia");
    ASSERT_TRUE(sold);
    EXPECT_EQ(sold->group(2), "Spirit Herb");
    EXPECT_EQ(sold->group(3), "30");
    auto killed = row("mortal_message").search("You were killed by Forest Wolf");
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->group(1), "Forest Wolf");
}

TEST(GameStrings, NpcNamesAsTheGameSpeaksThem) {
    ASSERT_EQ(gs::npc_names().size(), 8u);
    EXPECT_EQ(gs::npc_names().front().first, "fish_buyer");
    EXPECT_EQ(gs::npc_name("storage"), "Ansible Space-Time Storehouse");
    EXPECT_EQ(gs::npc_name("marketplace"), "Ansible Space-time marketplace");
    EXPECT_EQ(gs::npc_name("forger"), "Forger Ganjiang");
    EXPECT_EQ(*gs::pattern("storage_npc"), *gs::npc_name("storage"));
}

}  // namespace
