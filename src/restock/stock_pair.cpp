// The minimum and stock of a restocked good (stock_pair.h).
#include "restock/stock_pair.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "config/setting_row.h"

namespace corvel::restock {

namespace {

struct Written {
    std::string raw;                 // as written, blanks around it removed; "" when absent
    std::optional<long long> value;  // the number the bot can use
    std::string why;                 // what is wrong with it, when it is written and cannot be used
};

Written read_value(const std::string& key, const config::SettingGetter& get, long long fallback) {
    Written w{text::strip(get(key)), std::nullopt, {}};
    if (w.raw.empty()) {
        w.value = fallback;
        return w;
    }
    const config::SettingRow* row = config::find_setting(key);
    if (const std::optional<std::string> why = row ? config::fault(*row, w.raw) : std::nullopt) {
        w.why = *why;
        return w;
    }
    if (const std::optional<int64_t> n = text::parse_int(w.raw)) w.value = *n;
    else w.why = "is not a whole number";
    return w;
}

bool enabled(std::string_view slot, const config::SettingGetter& get) {
    const std::string raw = text::lower(text::strip(get("restock_" + std::string(slot))));
    if (raw.empty()) return slot != "plasma";
    return raw == "1" || raw == "true" || raw == "yes" || raw == "on";
}

}  // namespace

StockPair stock_pair(std::string_view slot_in, const config::SettingGetter& get) {
    const std::string slot(slot_in);
    const std::string min_key = "restock_" + slot + "_min";
    const std::string stock_key = "restock_" + slot + "_stock";
    const Written min = read_value(min_key, get, DEFAULT_RESTOCK_MIN);
    const Written stock = read_value(stock_key, get, DEFAULT_RESTOCK_STOCK);
    StockPair p;
    // A value the bot cannot use is said by the start's review (stock_pair_faults).
    if (!stock.value) {
        p.stock = 0;
        p.min = min.value.value_or(0);
        return p;
    }
    p.stock = *stock.value;
    if (!min.value) {
        p.min = p.stock / 2;
        return p;
    }
    p.min = *min.value;
    if (p.min > p.stock) {
        std::swap(p.min, p.stock);
        p.fallback_line = fmt::format("{} {} is above {} {}; the bot shops below {} and buys up to {}.", min_key,
                                      p.stock, stock_key, p.min, p.min, p.stock);
    } else if (p.min == p.stock && p.stock > 0) {
        p.min = p.stock / 2;
        p.fallback_line = fmt::format("{} {} is not below {} {}; the bot shops below {} and buys up to {}.", min_key,
                                      p.stock, stock_key, p.stock, p.min, p.stock);
    }
    return p;
}

const std::vector<std::string>& restock_slots() {
    static const std::vector<std::string> slots{"hp", "mp", "pet_hp", "pet_mp", "rice_roll", "repair", "plasma"};
    return slots;
}

std::vector<config::Unparsable> stock_pair_faults(const config::SettingGetter& get) {
    std::vector<config::Unparsable> out;
    for (const std::string& slot : restock_slots()) {
        if (!enabled(slot, get)) continue;
        for (const char* tail : {"_min", "_stock"}) {
            const std::string key = "restock_" + slot + tail;
            const std::string raw = text::strip(get(key));
            if (raw.empty()) continue;
            const config::SettingRow* row = config::find_setting(key);
            const std::optional<std::string> why = row ? config::fault(*row, raw) : std::nullopt;
            if (!why) continue;
            const StockPair p = stock_pair(slot, get);
            const std::string instead = p.stock < 1 ? "the bot buys none on a restock trip"
                                                    : fmt::format("the bot shops below {}, half of restock_{}_stock",
                                                                  p.min, slot);
            out.push_back(config::Unparsable{key, raw, "", *why, instead});
        }
    }
    return out;
}

}  // namespace corvel::restock
