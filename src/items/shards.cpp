#include "items/shards.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "actions/bag_tabs.h"
#include "actions/coordination.h"
#include "actions/find_object.h"
#include "actions/fusion.h"
#include "actions/menus.h"
#include "actions/quantity_entry.h"
#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/saturating.h"
#include "base/text.h"
#include "config/config.h"
#include "items/bag_guard.h"
#include "items/items.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/speech.h"
#include "shared_state/errands.h"

namespace corvel::items {

namespace {

constexpr const char* GREETING = R"(welcome to shard\s*market)";
constexpr const char* BROKER_SOLD = "sold|arnebia";
constexpr double BROKER_GREETING_WAIT = 5.0, BROKER_GREETING_LOOKBACK = 1.0;
constexpr double BROKER_PROMPT_WAIT = 4.0, BROKER_PROMPT_LOOKBACK = 1.5;
constexpr double BROKER_SOLD_WAIT = 6.0;
constexpr double BROKER_ESC_GAP = 0.2;

void slog(const std::string& message, const logger::Speak& speak = {}) {
    quietly("sell", "sell line", [&] { logger::log("sell", message, speak); });
}

// A run of digits and commas as a number; none when it holds no digit.
std::optional<long long> digits_of(const std::string& run) {
    const std::string plain = text::replace_all(run, ",", "");
    if (plain.empty()) return std::nullopt;
    return text::parse_int(plain);
}

std::optional<long long> row_count(const std::string& row, const std::string& lname) {
    const Regex named(regex_escape(lname) + R"(\s*[:;]\s*([\d,]+))");
    if (auto m = named.search(row)) return digits_of(m->group(1));
    static const Regex leading(R"(^([\d,]+)\s)");
    if (auto m = leading.search(row)) return digits_of(m->group(1));
    return std::nullopt;
}

void escape() { keyboard::keypress("esc"); }
void escape_twice() {
    escape();
    clock::sleep(BROKER_ESC_GAP);
    escape();
}

// menu_search takes a row heard in its look-back window as the row the cursor already stands on. The
// bag's rows just counted and the last sale's confirmation name the shard too, and neither is the
// broker's list: let them age out of that window before searching it.
void let_stale_mentions_age_out(const std::string& name) {
    const std::string lname = text::lower(name);
    double latest = 0.0;
    for (const speech::Utterance& u : speech::utterances_since(clock::monotonic() - actions::ALREADY_THERE_WINDOW))
        if (text::contains(text::lower(u.text), lname)) latest = u.time;
    if (latest > 0.0) clock::sleep(latest + actions::ALREADY_THERE_WINDOW + 0.05 - clock::monotonic());
}

// Sets suppress_focus_pause again however the dialog ends.
struct FocusPauseBack {
    ~FocusPauseBack() { shared_state::suppress_focus_pause.set(); }
};

}  // namespace

std::vector<std::string> sell_shards_config() {
    if (!config::get_bool("sell_shards_enabled", false)) return {};
    std::vector<std::string> out;
    for (const std::string& piece : text::split(text::strip(config::get("sell_shards", "")), "|"))
        if (std::string name = text::strip(piece); !name.empty()) out.push_back(std::move(name));
    return out;
}

actions::ItemCounts count_bag_shards_unpaused(const std::vector<std::string>& names) {
    actions::ItemCounts counts;
    if (refuse_if_no_world("the shard count")) return counts;
    if (!actions::nav_to_items_tab_hook()(4.0) || !actions::nav_to_subcategory_hook()(SHARD_SUBCATEGORY, 4.0)) {
        slog(fmt::format("could not reach the {} category", text::repr(SHARD_SUBCATEGORY)));
        escape();
        return counts;
    }
    // Lower-cased name -> the name as configured (the later of two spellings wins).
    std::map<std::string, std::string> spelled;
    for (const std::string& n : names) spelled[text::lower(n)] = n;

    std::optional<std::string> first;
    actions::RowWalk walk({.key = "down", .sleep = SHARD_STEP_SLEEP, .stands_down = shared_state::is_death_recovering});
    for (int step = 0; step < SHARD_COUNT_STEPS; ++step) {
        if (shared_state::is_death_recovering()) break;
        if (step % 5 == 0 && !hp_ok_for_bag()) {
            slog("abandoning the shard count \u2014 HP dropped while the bag was open");
            try {
                keyboard::release_all();
            } catch (const std::exception&) {
                quiet_error_here("sell", "key release on the HP bail");
            }
            break;
        }
        shared_state::check_abort();
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) break;
        if (heard.silent()) continue;
        const std::string row = text::lower(heard.first());
        if (!first) {
            first = row;
        } else if (row == *first) {
            break;  // the list came round
        }
        for (const std::string& n : names) {
            const std::string lname = text::lower(n);
            if (lname.empty() || !text::contains(row, lname)) continue;
            if (auto c = row_count(row, lname)) {
                long long& total = counts[spelled[lname]];
                total = saturating_add(total, *c);  // two damaged rows of 2^63 - 1 must not wrap negative
            }
            break;  // only the first configured name is tried for a row
        }
    }
    escape();
    return counts;
}

bool sell_one_batch(const std::string& npc, const std::string& name, long long batch) {
    if (!actions::find_object(npc, 10, 15.0, std::string("npc"))) {
        slog(fmt::format("shard broker {} not found from here", text::repr(npc)));
        return false;
    }
    shared_state::suppress_focus_pause.clear();
    FocusPauseBack focus_back;
    // The dialog's keys and its quantity box are the broker's alone: background potion keys must not
    // land in the box.
    auto pause = shared_state::background_paused();

    const double pressed_at = clock::monotonic();
    keyboard::keypress("enter");
    if (!speech::wait_for(GREETING, BROKER_GREETING_WAIT, Regex::IGNORECASE,
                          speech::lookback_since_press(pressed_at, BROKER_GREETING_LOOKBACK))) {
        slog(fmt::format("the broker's menu did not open \u2014 skipping {} this time", text::repr(name)));
        escape();
        return false;
    }
    let_stale_mentions_age_out(name);
    if (!actions::menu_search(name, "s", 50, "enter")) {
        slog(fmt::format("{} is not in the broker's list", text::repr(name)));
        escape();
        return false;
    }
    clock::sleep(SHARD_SALE_PAUSE);
    if (!actions::menu_search("sell", "s", 50, "enter")) {
        slog("no 'sell' row after the shard entry");
        escape_twice();
        return false;
    }
    if (!speech::wait_for(actions::QTY_PROMPT, BROKER_PROMPT_WAIT, Regex::IGNORECASE, BROKER_PROMPT_LOOKBACK)) {
        escape_twice();
        return false;
    }
    const double typed_at = clock::monotonic();
    if (!actions::type_quantity(std::to_string(batch))) return false;
    // The confirmation is often the very line that proved the number went in: the lines since the
    // typing began count, not only those still to come.
    const double lookback = std::max(0.001, clock::monotonic() - typed_at);
    if (speech::wait_for(BROKER_SOLD, BROKER_SOLD_WAIT, Regex::IGNORECASE, lookback)) {
        slog(fmt::format("sold {} {}", batch, name));
        return true;
    }
    escape();
    return false;
}

std::pair<long long, long long> sell_shards_to_broker(std::string_view reason) {
    const std::vector<std::string> names = sell_shards_config();
    if (names.empty()) return {0, 0};
    try {
        actions::xp_card_auto_pause();
    } catch (const std::exception&) {
        quiet_error_here("sell", "experience card pause");
    }
    const std::string npc = text::strip(config::get("shard_broker_npc", "Shard Broker"));
    actions::ItemCounts counts = actions::count_bag_shards(names);
    std::erase_if(counts, [](const auto& kv) { return kv.second <= 0; });
    if (counts.empty()) {
        slog("none of the configured shards are in the bag \u2014 nothing to sell",
             {.also_speak = true, .speak_text = "No shards to sell."});
        return {0, 0};
    }
    const std::string suffix = reason.empty() ? std::string() : " \u2014 " + std::string(reason);
    const std::string spoken_reason = reason.empty() ? std::string() : ", " + std::string(reason);
    std::vector<std::string> entries;
    for (const auto& [n, c] : counts) entries.push_back(fmt::format("{} x{}", n, c));
    slog("selling: " + text::join(entries, ", ") + suffix);
    speak::speak(fmt::format("Selling {} kinds of shards{}.", counts.size(), spoken_reason));

    long long kinds = 0, sales = 0;
    for (const auto& [n, c] : counts) {  // ascending by name
        long long left = c;
        bool sold_any = false;
        while (left > 0) {
            if (shared_state::is_death_recovering()) return {kinds, sales};
            const long long batch = std::min(left, SHARD_BATCH_MAX);
            if (!sell_one_batch(npc, n, batch)) break;  // the rest of this name stays in the bag
            left -= batch;
            ++sales;
            sold_any = true;
            clock::sleep(SHARD_SALE_PAUSE);
        }
        kinds += sold_any;
    }
    slog(fmt::format("shard selling done \u2014 {} kinds in {} sales{}", kinds, sales, suffix));
    speak::speak(fmt::format("Sold {} kinds of shards{}.", kinds, spoken_reason));
    return {kinds, sales};
}

}  // namespace corvel::items
