#include "game_strings/game_strings.h"

namespace corvel::game_strings {

namespace {

std::string whole_line(const std::string& text) { return "^" + text + "$"; }

Table build_patterns() {
    const auto& modes = mode_values();
    const auto& combat = combat_mode_values();
    return {
        {"game_title", "Vellmark"},
        {"players_class", "^(warrior|Orc|hunter|assassin|mage|elf|priest|sorcerer)"},
        {"attack_mark", R"(\d+( HP| Health Percentage))"},
        {"items", "items"},
        {"items_getcount", R"(:\s+(\d+))"},
        {"frag_match", R"(^(Level 1 .*|Weapon Enhance Crystal|Equipment Enhance Crystal) Shard: (\d+))"},
        {"fragstor_welcome", R"(Welcome to Shard\s+Market;View description)"},
        {"frag_buy", "buy"},
        {"frag_sell", "sell"},
        {"frag_success", "successfully Sold"},
        {"searchitems_select_category", "Press to select category"},
        {"searchitems_next_page", "Next page"},
        {"sellcollection_welcome", "what would you like to sell"},
        {"sellcollection_money", "arnebia"},
        {"sellcollection_empty", "You have no"},
        {"sellcollection_pattern", R"((\d+)\s+(.*?)\;\s+Unit\s+price\s+(\d+)\s+arnebia)"},
        {"masterweapons_enhance_equipment", "enhance equipment"},
        {"masterweapons_enhancement_level", R"(Enhancement level increased from (\d+) to (\d+))"},
        {"masterweapons_money", R"(costs (\d+) arnebia)"},
        {"masterweapons_start", "^start forging"},
        {"masterweapons_empty_gems", "^lack of Level"},
        {"mastersynthfrag_first", "gem synthesis;Synthesize higher-level gems with lower-level gems"},
        {"mastersynthfrag_frag", "shard synthesis;Use shards to making Enhance Crystals and Gems"},
        {"mastersynthfrag_level1", "^Level 1 "},
        {"mastersynthfrag_getcount", R"( Shard(\d+))"},
        {"mastersynthfrag_money", R"((\d+)\s+arnebia)"},
        {"mastersynthfrag_setvalue", "Press here to enter the number of Level"},
        {"mastersynthfrag_packetname",
         "Batch gem synthesis;Use lower-level gems to synthesize higher-level gems in batches"},
        {"mastersynthfrag_empty_gems", "You have no gems available for synthesizing"},
        {"mastersynthfrag_getrang", R"(^Level\s+(\d+))"},
        {"mastersynthfrag_getcountgems", R"((\d+)$)"},
        {"mastersynthfrag_setcheckbox", "^Automatically use"},
        {"mastersynthfrag_setvaluegems", "Fill in the amount to be synthesized and start synthesizing"},
        {"xp_control_str", R"(upgrading\s+requires\s+(\d+)\s+experience)"},
        {"overweight", "overweight"},
        {"mortal_message", "^You were killed by (.*?)$"},
        {"select_respawn_method", "^Please select your respawn method$"},
        {"about_to_damage", "about to damage$"},
        {"banks_name_red", R"(^(\d+)\s+(.*?)\s+Red\s+Potion$)"},
        {"banks_name_blue", R"(^(\d+)\s+(.*?)\s+Blue\s+Potion$)"},
        {"banks_personal", R"(\(restricted\))"},
        {"tab_pets", "pets"},
        {"pet_hp", R"(^(\d+)\s+HP$)"},
        {"pet_cd", R"(^CD\s(.*?)\s+remaining)"},
        {"box", "^Chest"},
        {"no_vitality", "lack of vitality"},
        {"makesocket_spliter", ";"},
        {"makesocket_start", "start socketing"},
        {"makesocket", "^get (.*?) socket, press to continue socketing"},
        {"equipment_tab", "^equipment"},
        {"equipment_wear", "^The equipment is Equipped"},
        {"public_aria", "^Today remaining"},
        {"drop_hours", R"((\d+) hours)"},
        {"drop_minutes", R"((\d+) minutes)"},
        {"drop_seconds", R"((\d+) seconds)"},
        {"fusion_beasts", "^fusion beasts$"},
        {"edge", "^edge$"},
        {"wall", "^Wall$"},
        {"mode_all", whole_line(modes[0])},
        {"mode_own_side", whole_line(modes[1])},
        {"mode_enemies", whole_line(modes[2])},
        {"mode_npcs", whole_line(modes[3])},
        {"combat_all_mode", whole_line(combat[0])},
        {"combat_team_mode", whole_line(combat[1])},
        {"combat_gang_mode", whole_line(combat[2])},
        {"combat_moral_mode", whole_line(combat[3])},
        {"combat_pacifist_counter", whole_line(combat[4])},
        {"combat_pacifist", whole_line(combat[5])},
        {"char_info",
         R"(^(.+),(\d+);(.+);(.+) ; level (\d+); upgrading requires (\d+) experience; battlefield merit points (\d+)$)"},
        {"char_load", R"(^load (\d+)/(\d+)$)"},
        {"xp_card", R"(^(\d+)% EXP bonus;(.+);(.+);$)"},
        {"storage_npc", "Ansible Space-Time Storehouse"},
        {"storage_taken", "^taken out$"},
        {"login_button", "Log in"},
        {"login_char", R"(^(.+);(.+);last access: (.+); delete character$)"},
        {"respawn_city", "Respawn back to the City"},
        {"respawn_confirm", "^Confirm$"},
        {"bag_discard_prompt",
         R"(^Please enter the quantity of (.+) to discard; Press Enter to confirm, Escape to cancel$)"},
        {"storage_item_re", R"(^(.+):\s*(\d+)$)"},
    };
}

std::optional<std::string> lookup(const Table& table, std::string_view key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace

const std::vector<std::string>& mode_values() {
    static const std::vector<std::string>& v = *new std::vector<std::string>{"all", "own side", "enemies", "NPCs"};
    return v;
}

const std::vector<std::string>& combat_mode_values() {
    static const std::vector<std::string>& v = *new std::vector<std::string>{
        "all mode", "team mode", "gang mode", "Moral Mode", "pacifist mode with counterattack", "pacifist mode"};
    return v;
}

const Table& patterns() {
    static const Table& t = *new Table(build_patterns());
    return t;
}

const Table& npc_names() {
    // The storehouse is "Space-Time" and the marketplace "Space-time", as the game speaks them.
    static const Table& t = *new Table{
        {"fish_buyer", "Aquaculture Buyer"},
        {"herb_buyer", "Herb Buyer"},
        {"shard_broker", "Shard Broker"},
        {"gem_craftsman", "Gem Craftsman"},
        {"forger", "Forger Ganjiang"},
        {"gang_entrance", "Gang Entrance"},
        {"storage", "Ansible Space-Time Storehouse"},
        {"marketplace", "Ansible Space-time marketplace"},
    };
    return t;
}

std::optional<std::string> pattern(std::string_view key) { return lookup(patterns(), key); }
std::optional<std::string> npc_name(std::string_view key) { return lookup(npc_names(), key); }

}  // namespace corvel::game_strings
