// The storehouse take: the storehouse closes its list the moment an item is taken, so each wanted
// item gets one opening of the list, found again from the NPC, longest name first.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "actions/find_object.h"
#include "actions/menu_hooks.h"
#include "actions/menus.h"
#include "actions/npc_approach.h"
#include "actions/npc_range.h"
#include "actions/quantity_entry.h"
#include "actions/row_walk.h"
#include "actions/shop_quantity.h"
#include "actions/world_check.h"
#include "agentlink/push_watch.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/regex.h"
#include "base/text.h"
#include "items/holds.h"
#include "items/storage_unheard.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "shared_state/game_recovery.h"
#include "shops/counter_steps.h"
#include "shops/counters.h"
#include "speech/speech.h"
#include "navigation/goposition.h"

namespace corvel::shops {

namespace {

using detail::tell;

constexpr const char* STORAGE_TAG = "storage";
constexpr double STORAGE_FIND_SECS = 15.0, STORAGE_REFIND_SECS = 10.0;
constexpr int STORAGE_RESCAN_MAX_OFF = 15;
constexpr double STORAGE_SCAN_SECS = 60.0;
constexpr double STORAGE_STEP_PAUSE = 0.5;
constexpr int STORAGE_DEAF_PRESSES = 10;
constexpr std::size_t STORAGE_ABSENT_MIN_ROWS = 5;
constexpr std::size_t STORAGE_WRAP_ROWS_SHOWN = 8;
constexpr const char* STORAGE_REJECTION = "enter the quantity correctly|incorrect";
constexpr const char* STORAGE_OVERWEIGHT = "^overweight$";
constexpr const char* STORAGE_WORLD_POSITION = R"(;\s*\d+\s*;\s*\d+\s*;)";
constexpr double STORAGE_LEAVE_PROBE = 1.2, STORAGE_LEAVE_SLICE = 0.05;

void slog(const std::string& message, const std::optional<std::string>& speak = std::nullopt) {
    tell(STORAGE_TAG, message, speak);
}

// No key of the take reaches a respawn menu or a relaunching game.
void press_then(std::string_view key, double pause) {
    if (shared_state::errand_ends()) return;
    keyboard::keypress(key);
    clock::sleep(pause);
}

bool find_storage_npc(const std::string& npc, double timeout) {
    return actions::find_object(npc, 10, timeout, std::string("npc"));
}

using StorageRemaining = detail::Remaining;

struct StorageScan {
    std::optional<std::string> matched;
    long long avail = 0;
    bool read_through = false;  // the list answered to its end (a wrap) or for the whole scan: `want` is not there
    bool silent = false;        // the list opened and no press drew a line before it was taken as deaf
};

std::string wrap_rows_shown(const std::vector<std::string>& rows) {
    std::vector<std::string> shown(rows.begin(), rows.begin() + std::min(rows.size(), STORAGE_WRAP_ROWS_SHOWN));
    return text::join(shown, "; ") + (rows.size() > STORAGE_WRAP_ROWS_SHOWN ? "..." : "");
}

// One opening of the list, read row by row until a row names one of `want`. A wrap (the first row
// read comes round again) ends the take for every item; the items count as absent only when the
// list was long enough to have been read whole rather than merely stuck.
StorageScan scan_storage_list(const std::vector<std::string>& want, StorageRemaining& remaining) {
    StorageScan scan;
    std::optional<std::string> first_row;
    std::vector<std::string> rows_seen;
    int silent_steps = 0;
    bool heard_any = false;
    const double deadline = clock::monotonic() + STORAGE_SCAN_SECS;
    actions::RowWalk walk({.key = "s", .sleep = STORAGE_STEP_PAUSE, .deadline = deadline,
                           .stands_down = [] { return shared_state::errand_ends(); }});
    while (!scan.matched && clock::monotonic() < deadline) {
        shared_state::check_abort();
        if (shared_state::errand_ends()) return scan;  // the take's caller says why and presses nothing more
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) return scan;
        std::optional<StorageRow> row;
        for (const std::string& line : heard.rows)
            if ((row = parse_storage_row(line))) break;
        if (heard.silent()) {
            if (++silent_steps >= STORAGE_DEAF_PRESSES) {
                scan.silent = !heard_any;
                slog(fmt::format("{} presses in a row and the storehouse said nothing \u2014 the list is not listening. "
                                 "Closing whatever is in front of it and stopping.",
                                 silent_steps),
                     "The storehouse stopped answering.");
                keyboard::escape_quantity();
                return scan;
            }
            continue;
        }
        silent_steps = 0;
        heard_any = true;
        if (!row) continue;
        rows_seen.push_back(row->text);
        if (!first_row) {
            first_row = row->text;
        } else if (row->text == *first_row) {
            if (rows_seen.size() >= STORAGE_ABSENT_MIN_ROWS)
                for (const std::string& name : want) items::note_storage_absent(text::lower(name));
            slog(fmt::format("storage list wrapped without finding {}; ending scan (read {} rows: {})",
                             text::join(want, ", "), rows_seen.size(), wrap_rows_shown(rows_seen)));
            remaining.items.clear();
            scan.read_through = true;
            return scan;
        }
        for (const std::string& name : want)
            if (item_name_matches(name, row->name)) {
                scan.matched = name;
                scan.avail = row->count;
                break;
            }
    }
    scan.read_through = !scan.matched && !rows_seen.empty();  // answered row after row until the deadline
    return scan;
}

// Between takes the list has closed: the radar once more, then the client's own word on the tile.
bool reach_storage_again(const std::string& npc) {
    if (find_storage_npc(npc, STORAGE_REFIND_SECS)) return true;
    slog(fmt::format("{} did not answer the radar \u2014 retrying once before giving up", npc));
    clock::sleep(1.0);
    if (find_storage_npc(npc, STORAGE_REFIND_SECS)) return true;
    std::optional<TilePos> tile;
    try {
        tile = actions::npc_tile_direct(npc);
    } catch (const std::exception&) {
        tile.reset();
    }
    if (!tile) return false;
    slog(fmt::format("radar is mute; the client says {} is at ({}, {}) \u2014 walking to it", npc, tile->x, tile->y));
    try {
        {
            // The walker holds still while the menu pause is set: hand this thread's shares back.
            auto released = shared_state::background_pause_released();
            actions::go_near(tile->x, tile->y, npc, 1);
        }
        press_then("enter", 0.6);
        return true;
    } catch (const std::exception&) {
        slog(fmt::format("could not reach {}: {}", npc, describe_current().message));
        return false;
    }
}

// Leaving: Esc, then the position key proves the world has the keyboard, else one more Esc.
void leave_storehouse() {
    press_then("esc", 0.3);
    try {
        const Regex world_position(STORAGE_WORLD_POSITION);
        const double mark = clock::monotonic();
        keyboard::keypress("e");
        bool in_world = false;
        while (!in_world) {
            for (const speech::Utterance& u : speech::utterances_since(mark))
                if (world_position.search(u.text)) in_world = true;
            if (in_world || clock::monotonic() - mark >= STORAGE_LEAVE_PROBE) break;
            clock::sleep(STORAGE_LEAVE_SLICE);
        }
        if (!in_world) {
            slog("the storage dialog is still up after one Escape \u2014 closing it too");
            press_then("esc", 0.3);
        }
    } catch (const std::exception&) {
        // The summary follows all the same; the next flow's world check closes what is left.
    }
}

// Whether the game's speech reached us over the whole take: no push connection of the link ended or
// was down since `since`, and no relaunch owns the game. Only then is a list's silence its own.
bool game_heard_throughout(double since) {
    if (shared_state::game_recovering()) return false;
    try {
        return !agentlink::push_lost_since(since);
    } catch (const std::exception&) {
        return false;  // the link cannot say: the silence may be ours, as in an outage
    }
}

enum class TakeStep { next, stop };

// The game refuses a take that does not fit with "overweight", seconds after the quantity went in.
// The full-bag handler records that refusal only while it is switched on, so the line itself, heard
// since the typing began, refuses the take too.
bool refused_for_room(const actions::QuantityOrderToken& token, double typed_at) {
    if (actions::order_was_refused(token)) return true;
    const Regex overweight(STORAGE_OVERWEIGHT, Regex::IGNORECASE);
    for (const speech::Utterance& u : speech::utterances_since(typed_at))
        if (overweight.search(text::strip(u.text))) return true;
    return false;
}

// One attempt on `item`: Enter on its row, the quantity, and the game's verdict.
// `answered` gains the item when the game said what became of the order (taken, rejected, refused).
TakeStep take_one(const std::string& item, long long avail, StorageRemaining& remaining, ItemCounts& taken,
                  std::set<std::string>& answered) {
    const long long n = take_quantity(remaining.qty(item), avail);
    const actions::QuantityOrderToken token = actions::begin_quantity_order();
    slog(fmt::format("cursor on '{}'; storehouse has {}, taking {}", item, avail, n), fmt::format("Taking {} {}.", n, item));
    const double pressed_at = clock::monotonic();
    keyboard::keypress("enter");
    const bool prompted = detail::heard(actions::QTY_PROMPT, 6.0, speech::lookback_since_press(pressed_at, 1.5));
    if (shared_state::errand_ends()) return TakeStep::stop;  // the box belongs to the respawn or the relaunch now
    if (!prompted) {
        slog(fmt::format("quantity dialog never appeared for {}; ESC and skip", item));
        press_then("esc", 0.3);
        remaining.drop(item);
        return TakeStep::next;
    }
    clock::sleep(0.15);
    const double typed_at = clock::monotonic();
    if (!actions::type_quantity(std::to_string(n))) {
        if (shared_state::errand_ends()) return TakeStep::stop;
        slog(fmt::format("could not enter a quantity for {} \u2014 not counting it as taken, and stopping before the next "
                         "key goes into the open dialog",
                         item),
             "Cannot type the quantity. Leaving the storehouse.");
        remaining.drop(item);
        return TakeStep::stop;
    }
    if (shared_state::errand_ends()) return TakeStep::stop;  // whether it landed is the next trip's to read
    answered.insert(item);
    if (detail::heard(STORAGE_REJECTION, 1.5, 0.5)) {
        slog(fmt::format("quantity rejected for {}; ESC and skip", item));
        press_then("esc", 0.3);
    } else if (refused_for_room(token, typed_at)) {
        press_then("esc", 0.3);
        slog(fmt::format("the storehouse take of {} {} was REFUSED \u2014 the bag has no room. Not counting it as taken.", n,
                         item),
             fmt::format("No room in the bag for {}.", item));
        items::note_bag_capped({item});
    } else {
        taken[item] += n;
        slog(fmt::format("took {} {}", n, item));
        // The row said how many were stored and all of them came: the storehouse holds none now, so
        // the next trip buys it without asking the storehouse (an emptied list would say nothing).
        if (avail > 0 && n >= avail) items::note_storage_absent(text::lower(item));
    }
    remaining.drop(item);
    return TakeStep::next;
}

void take_inner(const WantList& want_by_name, ItemCounts& taken, const std::string& npc, double began) {
    StorageRemaining remaining{want_by_name};
    const std::vector<std::string> name_order = longest_first(want_by_name);
    std::vector<std::string> wanted;
    for (const auto& [name, qty] : want_by_name) wanted.push_back(name);
    slog(fmt::format("take starting; needed={} (reopen per item \u2014 storage closes after each take)",
                     detail::names_repr(wanted)),
         fmt::format("Storage take: {} items to retrieve.", wanted.size()));
    std::set<std::string> answered;  // items the game told us about: taken, refused, or not in the list
    std::set<std::string> silent_for;  // items an opened list said nothing at all about
    bool menu_open = open_storage_list();
    while (!remaining.items.empty()) {
        if (shared_state::errand_ends()) break;  // a death or a relaunch owns the keys: leave the list to it
        std::vector<std::string> want;
        for (const std::string& name : name_order)
            if (remaining.has(name)) want.push_back(name);
        if (want.empty()) break;
        if (!menu_open) {
            if (!reach_storage_again(npc)) {
                std::vector<std::string> left = remaining.names();
                std::sort(left.begin(), left.end());
                slog(fmt::format("storage NPC lost between takes; stopping with {} item(s) still wanted: {}", left.size(),
                                 detail::names_repr(left)));
                break;
            }
            if (!(menu_open = open_storage_list())) break;
        }
        const StorageScan scan = scan_storage_list(want, remaining);
        if (shared_state::errand_ends()) break;
        if (scan.read_through) answered.insert(want.begin(), want.end());
        if (scan.silent) silent_for.insert(want.begin(), want.end());
        if (!scan.matched) {
            if (!remaining.items.empty()) slog("no wanted item found this pass; stopping");
            break;
        }
        menu_open = false;  // the game closes the list after a take; a skip is treated alike
        if (take_one(*scan.matched, scan.avail, remaining, taken, answered) == TakeStep::stop) break;
    }
    if (shared_state::errand_ends()) {
        // The respawn menu or the login walk holds the keys: no Escape, no position key, no summary.
        std::vector<std::string> open;
        for (const auto& [name, qty] : want_by_name)
            if (!answered.count(name)) open.push_back(name);
        items::set_storage_unheard(open);
        slog(fmt::format("the take stops here: {} \u2014 pressing nothing more at the storehouse (took {} of {})",
                         std::string_view(shared_state::errand_end_cause()) == "death" ? "the character died"
                                                                                   : "the game is being restarted",
                         taken.size(), want_by_name.size()));
        return;
    }
    leave_storehouse();
    // An empty list has no row to say: opened, silent, and the game's speech reaching us all along,
    // it holds none of them. Silence during an outage says nothing of what it holds.
    std::erase_if(silent_for, [&](const std::string& name) { return answered.count(name) > 0; });
    if (!silent_for.empty() && game_heard_throughout(began)) {
        answered.insert(silent_for.begin(), silent_for.end());
        // Later trips of the run go straight to the shops for them.
        for (const std::string& name : silent_for) items::note_storage_absent(text::lower(name));
        slog(fmt::format("the storehouse list opened and said nothing while the game's speech reached us \u2014 it "
                         "holds none of {}",
                         detail::names_repr(std::vector<std::string>(silent_for.begin(), silent_for.end()))));
    }
    std::vector<std::string> unheard;
    for (const auto& [name, qty] : want_by_name)
        if (!answered.count(name)) unheard.push_back(name);
    items::set_storage_unheard(unheard);
    if (!unheard.empty()) {
        std::sort(unheard.begin(), unheard.end());
        slog(fmt::format("the storehouse never answered for {} \u2014 how many it holds is unknown, not none",
                         detail::names_repr(unheard)));
    }
    long long total = 0;
    for (const auto& [name, n] : taken) total += n;
    slog(fmt::format("take done; got {} of {} ({} items)", taken.size(), want_by_name.size(), total),
         fmt::format("Storage take done. {} of {} found.", taken.size(), want_by_name.size()));
}

}  // namespace

bool storage_rescan(const std::string& npc_name) {
    TilePos here;
    try {
        here = shared_state::current_position();
    } catch (const std::exception&) {
        return false;
    }
    std::optional<TilePos> tile;
    try {
        tile = actions::npc_tile_by_name(npc_name, here, STORAGE_RESCAN_MAX_OFF);
    } catch (const std::exception&) {
        tile.reset();
    }
    if (tile && std::abs(tile->x - here.x) + std::abs(tile->y - here.y) > 1) {
        slog(fmt::format("scanner missed '{}' from ({},{}), but mob-vision still sees it at ({},{}) \u2014 stepping closer "
                         "and re-scanning",
                         npc_name, here.x, here.y, tile->x, tile->y));
        try {
            // The walker holds still while the menu pause is set: hand this thread's shares back.
            auto released = shared_state::background_pause_released();
            navigation::goposition(tile->x, tile->y, std::nullopt, 300.0);
        } catch (const std::exception&) {
            // The finder below proves whether the walk brought the NPC into range.
        }
    } else {
        slog(fmt::format("scanner missed '{}' from ({},{}) \u2014 re-scanning once", npc_name, here.x, here.y));
    }
    return find_storage_npc(npc_name, STORAGE_REFIND_SECS);
}

bool open_storage_list() {
    for (int i = 0; i < 3; ++i) {
        if (actions::in_the_world(1.2)) break;
        slog("something was still open at the storehouse \u2014 closing it before talking to the NPC");
        press_then("esc", 0.35);
    }
    press_then("enter", 0.5);
    if (!actions::menu_search("item storage", "s", 50, "enter")) {
        slog("could not select 'item storage' option");
        press_then("esc", 0.3);
        return false;
    }
    clock::sleep(0.5);
    return true;
}

namespace {

// The storehouse was not found even after a re-scan: the wanted items are bought with gold instead.
ItemCounts storage_skipped(const WantList& want_by_name, const std::string& npc_name, const ItemCounts& taken) {
    TilePos here{-1, -1};
    try {
        here = shared_state::current_position();
    } catch (const std::exception&) {
        here = {-1, -1};
    }
    WantList sorted = want_by_name;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> entries;
    for (const auto& [name, qty] : sorted) entries.push_back(fmt::format("{} x{}", name, qty));
    slog(fmt::format("!! STORAGE SKIPPED \u2014 NPC '{}' not found from ({},{}) even after a re-scan.  These items will "
                     "now be BOUGHT WITH GOLD instead of taken for free: {}",
                     npc_name, here.x, here.y, text::join(entries, ", ")),
         "Warning. Storage N P C not found. Buying with gold instead.");
    items::note_storage_unreachable();
    return taken;
}

}  // namespace

ItemCounts take_potions_from_storage(const WantList& want_by_name, const std::string& npc_name) {
    const shared_state::ErrandToken errand;  // its keys end at a death or a relaunch, whoever called it
    const double began = clock::monotonic();
    ItemCounts taken;
    items::set_storage_unheard({});
    if (want_by_name.empty()) return taken;
    // The storehouse was not asked: whatever it holds, the next trip asks it again.
    const auto stand_down = [&] {
        slog("the character died or the game is being restarted \u2014 not opening the storehouse");
        std::vector<std::string> all;
        for (const auto& [name, qty] : want_by_name) all.push_back(name);
        items::set_storage_unheard(all);
        return taken;
    };
    if (shared_state::errand_ends()) return stand_down();
    if (!find_storage_npc(npc_name, STORAGE_FIND_SECS)) {
        // A search a death cut short found nothing out about the storehouse: no re-scan, no hold on it.
        if (shared_state::errand_ends()) return stand_down();
        if (!storage_rescan(npc_name)) {
            if (shared_state::errand_ends()) return stand_down();
            return storage_skipped(want_by_name, npc_name, taken);
        }
    }
    detail::FocusPauseCleared focus;
    take_inner(want_by_name, taken, npc_name, began);
    return taken;
}

}  // namespace corvel::shops
