#include "purse/purse.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "base/state_resets.h"
#include "base/text.h"
#include "purse/table.h"

namespace corvel::purse {

namespace {

struct PurseState {
    std::mutex m;  // leaf: held for a lookup, an assignment, a count or a copy
    std::optional<long long> balance;
    Prices prices;
};

PurseState& purse_state() {
    static PurseState& s = *new PurseState;
    return s;
}

// A sign and decimal digits, as Python's int() reads them; `digit` gives a character's value or -1.
template <class Chars, class Digit>
std::optional<long long> signed_decimal(const Chars& chars, Digit digit) {
    std::size_t i = 0;
    bool negative = false;
    if (!chars.empty() && (chars[0] == '+' || chars[0] == '-')) negative = chars[0] == '-', i = 1;
    if (i == chars.size()) return std::nullopt;
    // Accumulated as a negative number so that the most negative 64-bit value fits too.
    long long acc = 0;
    for (; i < chars.size(); ++i) {
        const int d = digit(chars[i]);
        if (d < 0) return std::nullopt;
        if (acc < (INT64_MIN + d) / 10) return std::nullopt;
        acc = acc * 10 - d;
    }
    if (!negative) {
        if (acc == INT64_MIN) return std::nullopt;
        return -acc;
    }
    return acc;
}

// Decimal digits of any script, as Python's int() reads them.
std::optional<long long> parse_digits(std::string_view body) {
    if (std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        // The game's own numbers: ASCII digits, read without decoding.
        return signed_decimal(body, [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; });
    std::u32string cps;
    try {
        cps = text::decode_utf8(body);
    } catch (const std::exception&) {  // damaged text is no number
        return std::nullopt;
    }
    return signed_decimal(cps, [](char32_t c) { return text::decimal_value(c); });
}

}  // namespace

std::optional<long long> parse_amount(std::string_view raw) {
    std::string s;
    s.reserve(raw.size());
    for (char c : raw)
        if (c != ',') s.push_back(c);
    return parse_digits(text::strip(s));
}

std::string item_key(std::string_view name) { return text::lower(text::strip(name)); }

void note_balance(long long amount) {
    if (amount < 0) return;
    std::lock_guard g(purse_state().m);
    purse_state().balance = amount;
}

void note_balance(std::string_view amount) {
    if (const auto v = parse_amount(amount)) note_balance(*v);
}


void note_price(std::string_view name, long long price) {
    const std::string key = item_key(name);
    if (price <= 0 || key.empty()) return;
    {
        std::lock_guard g(purse_state().m);
        auto [it, fresh] = purse_state().prices.try_emplace(key, price);
        if (!fresh) {
            if (it->second == price) return;  // an unchanged price wakes nobody
            it->second = price;
        }
    }
    wake_writer();
}

void note_price(std::string_view name, std::string_view price) {
    if (const auto v = parse_amount(price)) note_price(name, *v);
}

std::optional<long long> balance() {
    std::lock_guard g(purse_state().m);
    return purse_state().balance;
}

std::optional<long long> price_of(std::string_view name) {
    const std::string key = item_key(name);
    std::lock_guard g(purse_state().m);
    auto it = purse_state().prices.find(key);
    if (it == purse_state().prices.end()) return std::nullopt;
    return it->second;
}

long long affordable(std::string_view name, long long wanted) {
    const std::optional<long long> bal = balance();
    const std::optional<long long> price = price_of(name);
    if (!bal || !price || *price == 0) return wanted;
    return std::max(0LL, std::min(wanted, *bal / *price));
}

void spend(std::string_view name, long long qty) {
    const std::optional<long long> price = price_of(name);
    if (!price || *price == 0) return;
    std::lock_guard g(purse_state().m);
    if (!purse_state().balance) return;
    const long long units = std::max(0LL, qty);
    // price * units may not fit: anything at or beyond the balance empties it.
    if (units > 0 && *price > *purse_state().balance / units) {
        purse_state().balance = 0;
        return;
    }
    purse_state().balance = std::max(0LL, *purse_state().balance - *price * units);
}

void reset() {
    std::lock_guard g(purse_state().m);
    purse_state().balance.reset();
    purse_state().prices.clear();
}

std::string summary() {
    const std::optional<long long> bal = balance();
    if (!bal) return {};
    std::size_t count = 0;
    {
        std::lock_guard g(purse_state().m);
        count = purse_state().prices.size();
    }
    return std::to_string(*bal) + " Arnebia on hand (" + std::to_string(count) + " shop prices heard)";
}

namespace detail {
Prices prices() {
    std::lock_guard g(purse_state().m);
    return purse_state().prices;
}
}  // namespace detail

// The file side reaches the table through these two (purse/price_file.cpp).
Prices copy_table() { return detail::prices(); }

std::size_t merge_table(const std::vector<std::pair<std::string, long long>>& entries) {
    std::lock_guard g(purse_state().m);
    for (const auto& [key, value] : entries) purse_state().prices.try_emplace(key, value);
    return purse_state().prices.size();
}

CORVEL_STATE_RESETS("purse", nullptr, reset)

}  // namespace corvel::purse
