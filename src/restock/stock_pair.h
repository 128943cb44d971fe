#pragma once
// The minimum and the stock a restock trip goes by for one good (restock_<slot>_min, below which it
// shops, and restock_<slot>_stock, which it buys up to), from what the settings write. A value the bot
// cannot use, or a pair that would send it shopping straight after each trip, falls back to the
// nearest pair that keeps what the file asks, never to a larger order:
//   a stock that is no number or below 0: nothing bought;
//   a minimum that is no number: half the stock;
//   a minimum above the stock: the two swapped (shop below the stock, buy up to the minimum);
//   a minimum equal to the stock: half the stock.
// A value that cannot be used is said by the start's review (stock_pair_faults: "restock_hp_stock -5
// is below 0; the bot buys none on a restock trip."); a pair that cannot comes with its own line:
// "restock_hp_min 80 is above restock_hp_stock 50; the bot shops below 50 and buys up to 80."
//
//   const StockPair p = stock_pair("hp", [](std::string_view k) { return config::get(k, ""); });
//   if (p.stock < 1) return;   // nothing bought
#include <string>
#include <string_view>
#include <vector>

#include "config/unparsable.h"

namespace corvel::restock {

inline constexpr long long DEFAULT_RESTOCK_MIN = 40;
inline constexpr long long DEFAULT_RESTOCK_STOCK = 200;

struct StockPair {
    long long min = DEFAULT_RESTOCK_MIN;
    long long stock = DEFAULT_RESTOCK_STOCK;
    std::string fallback_line;  // what the bot does instead of the pair, and why; "" when it holds
};

// `get` answers a key's text, "" when absent.
StockPair stock_pair(std::string_view slot, const config::SettingGetter& get);

// The goods a trip can restock, as their settings name them: hp, mp, pet_hp, ...
const std::vector<std::string>& restock_slots();

// The start's review of the pairs: each good a trip restocks whose written value the bot cannot use.
std::vector<config::Unparsable> stock_pair_faults(const config::SettingGetter& get);

}  // namespace corvel::restock
