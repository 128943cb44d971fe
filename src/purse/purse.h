#pragma once
// The purse: the Arnebia on hand and the unit prices heard at the shops. Both come from the game's
// own lines ("arnebia: 10,667" in the bag, "Pet Rice Roll;unit price 1000 arnebia;..." in a shop
// listing); prices are remembered across runs in scripts/wall/shop_prices.json, the balance never is.
//
//   long long n = purse::affordable("Pet Rice Roll", 45);   // 10 with 10,667 on hand at 1,000 each
//   purse::spend("Pet Rice Roll", n);                        // after the game confirmed the purchase
//
// An absent number is "no opinion", never zero: with no balance or no price heard, affordable hands
// the order back unchanged. Nothing here logs, speaks or raises on the inputs the system gives it.
// The speech handlers run on the push thread: a match, a table write under a short lock and an event
// set; the disk belongs to the writer thread "purse-prices".
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"

namespace corvel::purse {

using Prices = std::map<std::string, long long>;  // item key -> Arnebia per unit, code-point order

// The number rule: commas removed, outer white space trimmed, a base-10 integer with an optional
// sign that fits 64 bits; anything else is no value.
std::optional<long long> parse_amount(std::string_view text);
// The item key: trimmed and lower-cased.
std::string item_key(std::string_view name);

void note_balance(std::string_view amount);
void note_balance(long long amount);
void note_price(std::string_view name, std::string_view price);
void note_price(std::string_view name, long long price);

std::optional<long long> balance();
std::optional<long long> price_of(std::string_view name);
// How many of `wanted` the purse covers: `wanted` itself without a balance or a price, else
// max(0, min(wanted, balance / price)).
long long affordable(std::string_view name, long long wanted);
// Lowers the balance by a completed purchase (price times max(0, qty), never below 0).
void spend(std::string_view name, long long qty);
// Forgets the balance and every price in memory (the file and its writer are left alone).
void reset();
// "<balance> Arnebia on hand (<n> shop prices heard)", or "" before any balance.
std::string summary();

// ---- the price file ----
// BOT_ROOT/scripts/wall/shop_prices.json, formed afresh at every load and save.
std::filesystem::path price_file();
// Merges the file into the table without overriding what was heard; the table's size afterwards.
// A missing or malformed file loads nothing and returns 0.
long long load_prices();
// The file's text for a table: sorted keys, one-space indent, ASCII with \uXXXX escapes.
std::string price_file_text(const Prices& table);
// Writes the whole table through a temporary file; failures are dropped (the price is heard again).
void save_prices();

// Registers the balance and price handlers (balance first; a failure there leaves the purse deaf)
// and loads the remembered prices, once per process. package::load() calls it.
void install_hooks();
// The price file read when the package is imported. It lies below the root folder, so it is read
// only once the root is known (the hooks are installed before that).
void load_prices_at_import();

inline constexpr double WRITER_GATHER = 3.0;  // seconds a burst of price lines is gathered into one save

namespace detail {
Prices prices();
// The table has changed since the writer last took its copy.
bool changed();
// The writer has taken up a change and has not finished saving it.
bool writing();
// Registers both handlers again, unguarded; returns their patterns (tests remove them by these).
std::vector<std::string> register_handlers();
// Where the file lies. Fallback: price_file()'s root-based path.
Hook<std::filesystem::path()>& price_file_hook();
// The writer thread has been started in this process.
bool writer_started();
// Saves written by the writer thread so far.
long long saves();
// The writer's gathering pause. Fallback: sleeps WRITER_GATHER seconds.
Hook<void()>& gather_hook();
}  // namespace detail

}  // namespace corvel::purse
