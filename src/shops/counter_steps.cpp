#include "shops/counter_steps.h"

#include <fmt/format.h>

#include <algorithm>

#include "actions/row_walk.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "items/holds.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "purse/purse.h"
#include "shared_state/errands.h"
#include "shared_state/shared_state.h"
#include "shops/counters.h"
#include "speech/speech.h"

namespace corvel::shops::detail {

namespace {
constexpr int LIST_SILENT_PRESSES = 12;
constexpr int LIST_REPEATS = 3;
constexpr double ANSWER_WAIT_SLICE = 0.25;  // how soon a death or a relaunch ends a wait on the game's answer
}  // namespace

std::optional<std::string> unreadable_price(std::string_view row) {
    static const Regex price_field(R"(;\s*unit\s+price\s+(.*?)\s*arnebia\b)", Regex::IGNORECASE);
    const auto m = price_field.search(row);
    if (!m) return std::nullopt;
    const std::string raw = m->group(1);
    const std::optional<long long> price = purse::parse_amount(raw);
    if (price && *price > 0) return std::nullopt;
    return raw;
}

// A price the bot cannot read (0, below 0, a fraction, more digits than any number it holds) buys
// nothing, and no later trip of the run comes back for it: said once, by name, with what the row says.
bool row_price_forbids(std::string_view tag, const std::string& item, std::string_view row, Remaining& remaining) {
    const std::optional<std::string> raw = unreadable_price(row);
    if (!raw) return false;
    remaining.drop(item);
    items::note_bag_capped({item}, "price");
    tell(tag, fmt::format("the price of {} reads {}, which is no price \u2014 not buying it", item, text::repr(*raw)),
         fmt::format("Not buying {}: its price reads {}, which is no price the bot can read.", item,
                     text::escape_unprintable(text::strip(*raw))));
    return true;
}

bool counter_stands_down(std::string_view tag, std::string_view what) {
    const std::string_view cause = shared_state::errand_end_cause();
    if (cause.empty()) return false;
    tell(tag, fmt::format("{} stops here: {} \u2014 pressing nothing more at the counter", what,
                          cause == "death" ? "the character died" : "the game is being restarted"));
    return true;
}

void leave_counter(std::string_view tag) {
    if (shared_state::errand_ends()) return;  // the respawn menu or the login walk holds the keys
    keyboard::keypress("esc");
    clock::sleep(0.3);
    if (!actions::ensure_in_the_world(fmt::format("leaving the {}", tag)))
        tell(tag, fmt::format("leaving the {}: the world never answered the position key \u2014 something is still "
                              "open in front of it",
                              tag));
}

ListWalk::ListWalk()
    : rows(actions::RowKeys{.key = "s", .stands_down = [] { return shared_state::errand_ends(); }}) {}

std::string ListWalk::next_row(std::string_view tag, bool& over) {
    over = false;
    rows.set_sleep(config::get_float("menu_step_sleep", 0.35));
    const actions::KeyRows heard = rows.press();
    if (heard.stood_down) {
        over = true;  // the respawn menu or the login walk holds the keys
        return {};
    }
    if (heard.silent()) {
        if (++silent_steps >= LIST_SILENT_PRESSES) {
            tell(tag,
                 fmt::format("{} presses in a row and the shop said nothing \u2014 the list is not listening (a dialog is "
                             "probably still open). Closing it and leaving.",
                             silent_steps),
                 "The shop stopped answering. Leaving.");
            keyboard::escape_quantity();
            over = true;
        }
        return {};
    }
    const std::string& line = heard.first();
    silent_steps = 0;
    if (line == last_line) {
        if (++no_change_count >= LIST_REPEATS) over = true;
    } else {
        no_change_count = 0;
        last_line = line;
    }
    return line;
}

std::optional<std::string> first_remaining_match(const std::vector<std::string>& names, const Remaining& remaining,
                                                 const std::string& row) {
    for (const std::string& name : names)
        if (remaining.has(name) && item_name_matches(name, row)) return name;
    return std::nullopt;
}

bool Remaining::has(const std::string& name) const {
    return std::any_of(items.begin(), items.end(), [&](const auto& e) { return e.first == name; });
}
long long Remaining::qty(const std::string& name) const {
    for (const auto& [n, q] : items)
        if (n == name) return q;
    return 0;
}
void Remaining::set(const std::string& name, long long qty) {
    for (auto& [n, q] : items)
        if (n == name) q = qty;
}
void Remaining::drop(const std::string& name) {
    std::erase_if(items, [&](const auto& e) { return e.first == name; });
}
std::vector<std::string> Remaining::names() const {
    std::vector<std::string> out;
    for (const auto& [n, q] : items) out.push_back(n);
    return out;
}

FocusPauseCleared::FocusPauseCleared() { shared_state::suppress_focus_pause.clear(); }
FocusPauseCleared::~FocusPauseCleared() { shared_state::suppress_focus_pause.set(); }

void tell(std::string_view tag, const std::string& message, const std::optional<std::string>& speak) {
    quietly(tag, "counter line", [&] {
        if (speak)
            logger::log(tag, message, {.also_speak = true, .speak_text = *speak});
        else
            logger::log(tag, message);
    });
}

bool heard(std::string_view pattern, double timeout, double lookback) {
    // In slices, each looking back to the first one's start: a death or a relaunch ends the wait
    // within one, and the trip stands down instead of waiting out a box that will never answer.
    const double start = clock::monotonic();
    const double end = start + timeout;
    for (;;) {
        const double now = clock::monotonic();
        const double slice = std::max(0.0, std::min(ANSWER_WAIT_SLICE, end - now));
        if (speech::wait_for(pattern, slice, Regex::IGNORECASE, lookback + (now - start)).has_value()) return true;
        if (clock::monotonic() >= end) return false;
        if (shared_state::errand_ends()) return false;  // a box that will never answer
    }
}

bool echo_heard(double since, std::string_view qty, std::string_view name) {
    const Regex echo("^\\s*" + regex_escape(qty) + "\\s+" + regex_escape(name) + "\\s*$", Regex::IGNORECASE);
    for (const speech::Utterance& u : speech::utterances_since(since))
        if (echo.match(text::strip(u.text))) return true;
    return false;
}

std::string confirmation_pattern(std::string_view name) { return "^\\s*(?:\\d+\\s+)?" + regex_escape(name) + "\\s*$"; }

std::string names_repr(const std::vector<std::string>& names) {
    std::vector<std::string> quoted;
    for (const std::string& n : names) quoted.push_back(text::repr(n));
    return "[" + text::join(quoted, ", ") + "]";
}

std::string order_repr(const actions::WantList& order) {
    std::vector<std::string> parts;
    for (const auto& [name, qty] : order) parts.push_back(fmt::format("{}: {}", text::repr(name), qty));
    return "{" + text::join(parts, ", ") + "}";
}

std::string number_or_none(const std::optional<long long>& n) { return n ? std::to_string(*n) : "None"; }

}  // namespace corvel::shops::detail
