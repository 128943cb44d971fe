// The gem craftsman: gems three by three into the next level, shards four by four into gems.
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/saturating.h"
#include "game_strings/game_strings.h"
#include "items/npc_menu.h"
#include "items/trade.h"
#include "shared_state/shared_state.h"

namespace corvel::items {

namespace {

namespace nm = npc_menu;

constexpr double GREETING_WAIT = 5.0;
constexpr double LIST_OPEN_PAUSE = 0.5, OFFER_PAUSE = 0.5, AFTER_SYNTHESIS = 1.0;
constexpr long long GEMS_PER_SYNTHESIS = 3, SHARDS_PER_GEM = 4;
constexpr const char* NO_GEMS = "You have no gems available";
constexpr const char* SHARD_PROMPT = "[Pp]lease enter|enter the number";

std::string craftsman() { return game_strings::npc_name("gem_craftsman").value_or("Gem Craftsman"); }

}  // namespace

namespace unpaused {

bool master_synth(long long max_level) {
    if (!nm::find_npc(craftsman(), true)) {
        nm::say("Gem Craftsman not found nearby");
        return false;
    }
    if (!nm::press_and_hear("enter", "gem synthesis", GREETING_WAIT)) {
        nm::say("Gem Craftsman menu did not open");
        return false;
    }
    if (!nm::choose_row("gem synthesis")) {
        nm::say("Could not find gem synthesis option");
        return false;
    }
    clock::sleep(LIST_OPEN_PAUSE);
    // No check for coming round: a pile still holding three after a synthesis, or a gem made below
    // the ceiling, is taken up again on a later pass, so max_level is the highest level made.
    long long synth_count = 0;
    nm::RowSteps rows;
    for (int step = 0; step < SYNTH_STEPS; ++step) {
        const std::string line = rows.next();
        if (nm::mentions(line, NO_GEMS)) break;
        const auto gem = nm::gem_row(line);
        if (!gem || gem->level >= max_level || gem->count < GEMS_PER_SYNTHESIS) continue;
        nm::press("enter");
        clock::sleep(OFFER_PAUSE);
        if (!nm::choose_row("OK to Synthesize")) continue;
        clock::sleep(AFTER_SYNTHESIS);
        ++synth_count;
    }
    nm::say("Gem synthesis done. " + std::to_string(synth_count) + " syntheses attempted.");
    nm::press("esc");
    return true;
}

bool master_synth_frag() {
    if (!nm::find_npc(craftsman(), true)) {
        nm::say("Gem Craftsman not found nearby");
        return false;
    }
    nm::open_plain();
    if (!nm::choose_row("shard synthesis")) {
        nm::say("Could not find shard synthesis option");
        return false;
    }
    clock::sleep(LIST_OPEN_PAUSE);
    long long synth_count = 0;
    std::optional<std::string> first_seen;
    nm::RowSteps rows;
    for (int step = 0; step < SYNTH_STEPS; ++step) {
        const std::string line = rows.next();
        if (line.empty()) continue;  // a silent step is no row: it neither starts nor ends the round
        if (!first_seen) {
            first_seen = line;
        } else if (line == *first_seen) {
            break;  // round the list without a synthesis on the way
        }
        const auto shards = nm::shard_row_count(line);
        if (!shards || *shards < SHARDS_PER_GEM) continue;
        const long long sets = *shards / SHARDS_PER_GEM;  // a remainder stays in the bag
        if (!nm::press_and_hear("enter", SHARD_PROMPT, nm::PROMPT_WAIT)) {
            nm::press("esc");
            continue;
        }
        nm::type_and_submit(std::to_string(sets));
        clock::sleep(AFTER_SYNTHESIS);
        synth_count = saturating_add(synth_count, sets);
        first_seen.reset();
    }
    nm::say("Shard synthesis done. " + std::to_string(synth_count) + " gems created.");
    nm::press("esc");
    return true;
}

}  // namespace unpaused

bool master_synth(long long max_level) { return shared_state::paused_background(unpaused::master_synth)(max_level); }
bool master_synth_frag() { return shared_state::paused_background(unpaused::master_synth_frag)(); }

}  // namespace corvel::items
