// The marketplace's goods list, the fish and herb buyers and the shard market.
#include <algorithm>
#include <string>
#include <vector>

#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "game_strings/game_strings.h"
#include "items/npc_menu.h"
#include "items/trade.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speech/speech.h"

namespace corvel::items {

namespace {

namespace nm = npc_menu;

constexpr double MARKET_WAIT = 3.0;
constexpr double CATEGORY_POLL = 0.05;
constexpr double SEARCH_STEP_PAUSE = 0.2;
constexpr const char* LAST_PAGE = "last page";
constexpr double BUYER_GREETING_WAIT = 5.0;
constexpr const char* SALE_PROMPT = "[Pp]lease enter|[Qq]uantity";
constexpr double AFTER_NO_PROMPT = 0.3, AFTER_SALE = 0.5;
constexpr const char* SHARD_GREETING = R"(Welcome to Shard\s+Market)";
constexpr double SHARD_GREETING_WAIT = 5.0;
constexpr double SHARD_ROW_PAUSE = 0.3, SELL_ROW_MISSED_PAUSE = 0.2, BEFORE_PROMPT = 0.5;
constexpr const char* SOLD = "[Ss]uccessfully [Ss]old";
constexpr double SOLD_WAIT = 5.0, AFTER_SOLD = 0.3;

std::string npc(std::string_view key) { return game_strings::npc_name(key).value_or(std::string(key)); }

// The lines dispatched since `mark` that name `text`.
int mentions_since(double mark, const std::string& text) {
    int n = 0;
    for (const speech::Utterance& u : speech::utterances_since(mark)) n += nm::mentions(u.text, text);
    return n;
}

// The category's row names the category too: only a line after the one the search stopped on is the
// goods list answering (a row heard before the search began is taken without a step).
bool choose_category_and_hear_it(const std::string& category) {
    bool already_there = false;
    for (const std::string& line : speech::recent_speech(1.5))
        already_there = already_there || (!speech::is_pollution(line) && nm::mentions(line, category));
    const double mark = clock::monotonic();
    const bool chose = nm::choose_row(category);
    // Counted afresh until the answer comes: a line that lands between one count and a wait armed
    // after it would be heard by neither.
    const int rows_heard = chose && !already_there ? 1 : 0;
    const double deadline = clock::monotonic() + MARKET_WAIT;
    while (mentions_since(mark, category) <= rows_heard) {
        if (clock::monotonic() >= deadline) return false;
        shared_state::check_abort();
        clock::sleep(CATEGORY_POLL);
    }
    return true;
}

enum class Scan { nothing, found, end_of_listing };

// One step of the goods list: every line since the press, routine lines left out.
Scan scan_step(const Regex& wanted) {
    shared_state::check_abort();
    Scan seen = Scan::nothing;
    for (const std::string& row : actions::RowWalk({.key = "s", .sleep = SEARCH_STEP_PAUSE}).press().rows) {
        if (wanted.search(row)) return Scan::found;
        if (nm::mentions(row, LAST_PAGE)) seen = Scan::end_of_listing;
    }
    return seen;
}

}  // namespace

bool open_market(const std::string& category) {
    if (!nm::find_npc(npc("marketplace"), false)) {
        nm::say("Marketplace NPC not found nearby");
        return false;
    }
    if (!nm::press_and_hear("enter", "buy goods", MARKET_WAIT)) return false;
    if (!nm::press_and_hear("enter", "All goods", MARKET_WAIT)) return false;
    if (!nm::press_and_hear("enter", "please choose", MARKET_WAIT)) return false;
    if (text::lower(category) == "all goods") return nm::press_and_hear("enter", nm::literal(category), MARKET_WAIT);
    return choose_category_and_hear_it(category);
}

void search_items(const std::vector<std::string>& item_names, const std::string& category) {
    if (!open_market(category)) return;
    for (const std::string& name : item_names) {
        nm::say("Searching for: " + name);
        const Regex wanted(nm::literal(name), Regex::IGNORECASE);
        Scan outcome = Scan::nothing;
        for (int step = 0; step < SEARCH_STEPS && outcome == Scan::nothing; ++step) outcome = scan_step(wanted);
        if (outcome == Scan::found) {
            nm::say("Found: " + name);
        } else if (outcome == Scan::end_of_listing) {
            nm::say("Not found: " + name);
            nm::press("esc");
        }
    }
}

namespace unpaused {

bool sell_collection(const std::string& npc_type) {
    const std::string buyer = npc(npc_type == "fish" ? "fish_buyer" : "herb_buyer");
    if (!nm::find_npc(buyer, false)) {
        nm::say(buyer + " not found nearby");
        return false;
    }
    if (!nm::press_and_hear("enter", "what would you like to sell", BUYER_GREETING_WAIT)) {
        nm::say("Sell menu did not open");
        return false;
    }
    // The end line comes only once the buyer has nothing left to buy; a pile it keeps refusing (or
    // a line that always overtakes the rows) would walk the list for ever.
    nm::RowSteps rows;
    for (int step = 0; step < SELL_STEPS; ++step) {
        const std::string line = rows.next();
        if (nm::mentions(line, "You have no")) {
            nm::say("All " + npc_type + " sold");
            return true;
        }
        const auto row = nm::buyer_row(line);
        if (!row) continue;
        if (!nm::press_and_hear("enter", SALE_PROMPT, nm::PROMPT_WAIT)) {
            nm::press("esc");
            clock::sleep(AFTER_NO_PROMPT);
            continue;
        }
        nm::type_and_submit(std::to_string(row->count));
        clock::sleep(AFTER_SALE);
    }
    nm::press("esc");
    return false;
}

bool sell_fragments(const std::vector<std::string>& names) {
    if (names.empty()) {
        nm::say("No fragment names specified");
        return false;
    }
    if (!nm::find_npc(npc("shard_broker"), true) && !nm::find_npc("Shard Marketplace", true)) {
        nm::say("Shard Broker not found nearby");
        return false;
    }
    if (!nm::press_and_hear("enter", SHARD_GREETING, SHARD_GREETING_WAIT)) {
        nm::say("Shard market did not open");
        return false;
    }
    std::vector<Regex> wanted;
    for (const std::string& n : names) wanted.emplace_back(nm::literal(n), Regex::IGNORECASE);
    const auto is_wanted = [&](const std::string& line) {
        for (const Regex& w : wanted)
            if (w.search(line)) return true;
        return false;
    };

    nm::SalePasses passes;
    nm::RowSteps rows;
    for (int step = 0; step < SELL_STEPS; ++step) {
        const std::string line = rows.next();
        if (line.empty()) continue;  // a silent step is no row: it neither starts nor ends a pass
        if (!passes.go_on(line)) break;
        if (!is_wanted(line)) continue;
        nm::press("enter");
        clock::sleep(SHARD_ROW_PAUSE);
        if (!nm::choose_row("sell")) {
            nm::press("esc");
            clock::sleep(SELL_ROW_MISSED_PAUSE);
            continue;
        }
        clock::sleep(BEFORE_PROMPT);
        // The prompt answers the Enter on "sell", which came just before the pause.
        if (!speech::wait_for(SALE_PROMPT, nm::PROMPT_WAIT, Regex::IGNORECASE, BEFORE_PROMPT + 0.1)) {
            nm::press("esc");
            continue;
        }
        const double typed_at = clock::monotonic();
        nm::type_and_submit(nm::ALL_QUANTITY);
        (void)speech::wait_for(SOLD, SOLD_WAIT, Regex::IGNORECASE, std::max(1e-3, clock::monotonic() - typed_at));
        clock::sleep(AFTER_SOLD);
        passes.sold();
    }
    nm::press("esc");
    nm::say("Fragment selling done");
    return true;
}

}  // namespace unpaused

bool sell_collection(const std::string& npc_type) {
    return shared_state::paused_background(unpaused::sell_collection)(npc_type);
}
bool sell_fragments(const std::vector<std::string>& names) {
    return shared_state::paused_background(unpaused::sell_fragments)(names);
}

}  // namespace corvel::items
