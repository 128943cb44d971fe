// The game's spoken lines that carry numbers and names: money and prices, bag rows and counts, the
// load line, shop and storehouse rows, the NPC menus' rows, the character panel, the target line,
// the public-area time, the buff timer, the quantity box's answer and the spawn slot names.
#include "actions/public_time.h"
#include "actions/quantity_entry.h"
#include "actions/target_line.h"
#include "base/regex.h"
#include "buffs/buffs.h"
#include "fuzz_input.h"
#include "health/bag_lines.h"
#include "items/npc_menu.h"
#include "package/bag_summons.h"
#include "package/char_panel.h"
#include "purse/purse.h"
#include "respawn/respawn.h"
#include "shops/counter_steps.h"
#include "shops/counters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    static const Regex not_an_answer(actions::QTY_NOT_AN_ANSWER, Regex::IGNORECASE);
    static const Regex prompt(actions::QTY_PROMPT);
    const auto in = fuzz::split(data, size, 17);
    switch (in.selector) {
        case 0: (void)purse::parse_amount(in.bytes); break;
        case 1: (void)health::parse_bag_line(in.bytes); break;
        case 2: (void)package::parse_load_row(in.bytes); break;
        case 3: (void)shops::parse_storage_row(in.bytes); break;
        case 4: (void)shops::detail::unreadable_price(in.bytes); break;
        case 5: (void)items::npc_menu::buyer_row(in.bytes); break;
        case 6: (void)items::npc_menu::gem_row(in.bytes); break;
        case 7: (void)items::npc_menu::shard_row_count(in.bytes); break;
        case 8: (void)items::npc_menu::equipment_row(in.bytes); break;
        case 9: (void)package::judge_pet_row(in.bytes); break;
        case 10: (void)package::parse_char_panel_line(in.bytes); break;
        case 11: (void)actions::parse_target_line(in.bytes); break;
        case 12: (void)actions::parse_public_time(in.bytes); break;
        case 13: (void)buffs::parse_t_metric(in.bytes); break;
        case 14: (void)not_an_answer.search(in.bytes); break;
        case 15: (void)prompt.search(in.bytes); break;
        case 16: (void)respawn::slot_id_of_text(in.bytes); break;
    }
    return 0;
}
