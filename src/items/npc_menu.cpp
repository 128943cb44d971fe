#include "items/npc_menu.h"

#include <algorithm>

#include "actions/find_object.h"
#include "actions/menus.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "speak/speak.h"
#include "speech/speech.h"

namespace corvel::items::npc_menu {

namespace {

// Sees the lines since `mark` and no older one, also when the clock has not moved since.
double lookback_since(double mark) { return speech::lookback_since_press(mark, 1e-3); }

std::optional<long long> number(const RegexMatch& m, int group) { return text::parse_int(m.group(group)); }

}  // namespace

bool find_npc(const std::string& name, bool npc_mode) {
    return actions::find_object(name, NPC_DEPTH, NPC_TIMEOUT, npc_mode ? std::optional<std::string>("npc") : std::nullopt);
}

void press(std::string_view key) { keyboard::keypress(key); }

bool press_and_hear(std::string_view key, std::string_view pattern, double timeout) {
    const double mark = clock::monotonic();
    press(key);
    return speech::wait_for(pattern, timeout, Regex::IGNORECASE, lookback_since(mark)).has_value();
}

void open_plain() {
    press("enter");
    clock::sleep(OPEN_PAUSE);
}

bool choose_row(std::string_view text) { return actions::menu_search(text, "s", 50, "enter"); }

RowSteps::RowSteps(double pause) : walk_({.key = "s", .sleep = pause}) {}

std::string RowSteps::next() {
    const actions::KeyRows heard = walk_.press();
    return heard.silent() ? std::string() : heard.last();
}

void type_and_submit(const std::string& qty) {
    const std::string route = keyboard::type_digits(qty);
    clock::sleep(BEFORE_SUBMIT);
    // The Enter goes in by the door the digits took: a native box takes only a real key, an in-client
    // one its own submit; the game's key handler reaches neither.
    keyboard::submit_quantity(route.empty() ? std::nullopt : std::optional<std::string>(route));
}

void say(const std::string& text) { speak::speak(text); }

std::string literal(std::string_view text) { return regex_escape(text); }

bool mentions(std::string_view line, std::string_view needle) {
    return text::contains(text::lower(line), text::lower(needle));
}

std::string quantity_text(long long qty) { return qty > 0 ? std::to_string(qty) : std::string(ALL_QUANTITY); }

std::optional<BuyerRow> buyer_row(std::string_view line) {
    static const Regex shape(R"(^(\d+)\s+(.+?);\s*Unit\s+price\s+(\d+)\s+arnebia$)", Regex::IGNORECASE);
    auto m = shape.search(line);
    if (!m) return std::nullopt;
    auto count = number(*m, 1), price = number(*m, 3);
    if (!count || !price) return std::nullopt;  // more digits than a count can hold
    return BuyerRow{*count, m->group(2), *price};
}

std::optional<GemRow> gem_row(std::string_view line) {
    static const Regex shape(R"(^Level\s+(\d+)\s+(.+?)\s+(\d+)$)", Regex::IGNORECASE);
    auto m = shape.search(line);
    if (!m) return std::nullopt;
    auto level = number(*m, 1), count = number(*m, 3);
    if (!level || !count) return std::nullopt;
    return GemRow{*level, *count};
}

std::optional<long long> shard_row_count(std::string_view line) {
    static const Regex shape(R"(^Level\s+(\d+)\s+(.+?)\s+Shard(\d+)$)", Regex::IGNORECASE);
    auto m = shape.search(line);
    if (!m) return std::nullopt;
    return number(*m, 3);
}

bool is_worn_equipment(std::string_view line) {
    return mentions(line, "equipment you are wearing cannot be enhanced");
}

std::optional<EquipmentRow> equipment_row(std::string_view line) {
    static const Regex shape(R"(Enhancement level increased from (\d+) to (\d+))", Regex::IGNORECASE);
    if (is_worn_equipment(line)) return std::nullopt;
    auto m = shape.search(line);
    if (!m) return std::nullopt;
    auto from = number(*m, 1), to = number(*m, 2);
    if (!from || !to) return std::nullopt;
    return EquipmentRow{*from, *to};
}

bool is_out_of_crystals(std::string_view line) {
    static const Regex shape("^lack of Level", Regex::IGNORECASE);
    return shape.search(line).has_value();
}

bool SalePasses::go_on(const std::string& row) {
    if (!first_seen_) {
        first_seen_ = row;
        return true;
    }
    if (row != *first_seen_) return true;
    if (sold_this_pass_ == 0) return false;  // a whole pass sold nothing: every wanted pile is gone
    sold_this_pass_ = 0;                     // round again from this same row
    return true;
}

void SalePasses::sold() {
    ++sold_this_pass_;
    first_seen_.reset();
}

}  // namespace corvel::items::npc_menu
