#include "config/setting_row.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "config/config.h"
#include "config/setting_table.h"
#include "config/unparsable.h"

namespace corvel::config {

namespace {

constexpr std::array<std::string_view, 7> kRestockGoods = {"pet_hp", "pet_mp", "rice_roll", "repair", "plasma",
                                                           "hp", "mp"};

const SettingRow* exact_row(std::string_view name) {
    auto it = std::lower_bound(SETTING_ROWS.begin(), SETTING_ROWS.end(), name,
                               [](const SettingRow& r, std::string_view n) { return r.name < n; });
    return it != SETTING_ROWS.end() && it->name == name ? &*it : nullptr;
}

// attack_skill_3_key -> attack_skill_<n>_key; buf_skill_1_2_share_cd -> buf_skill_<a>_<b>_share_cd.
std::string slot_family(std::string_view key) {
    std::string out;
    int runs = 0;
    for (size_t i = 0; i < key.size();) {
        if (key[i] >= '0' && key[i] <= '9') {
            while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
            ++runs;
            out += '\x01';
        } else {
            out += key[i++];
        }
    }
    const std::string one = runs == 1 ? "<n>" : "<a>";
    size_t at = out.find('\x01');
    if (at != std::string::npos) out.replace(at, 1, one);
    at = out.find('\x01');
    if (at != std::string::npos) out.replace(at, 1, "<b>");
    return runs > 0 && runs <= 2 ? out : std::string();
}

std::string restock_family(std::string_view key) {
    constexpr std::string_view head = "restock_";
    if (key.substr(0, head.size()) != head) return {};
    const std::string_view rest = key.substr(head.size());
    for (std::string_view good : kRestockGoods) {
        if (rest.substr(0, good.size()) != good) continue;
        const std::string_view tail = rest.substr(good.size());
        if (tail.empty() || tail == "_min" || tail == "_stock") return "restock_<item>" + std::string(tail);
    }
    return {};
}

// "low..high" of a number row; either end may be missing.
struct Bounds {
    std::optional<double> low, high;
};

Bounds bounds_of(std::string_view accepted) {
    Bounds b;
    const size_t dots = accepted.find("..");
    if (dots == std::string_view::npos) return b;
    b.low = text::parse_float(accepted.substr(0, dots));
    b.high = text::parse_float(accepted.substr(dots + 2));
    return b;
}

std::string bound_text(double v) {
    return v == std::floor(v) && std::fabs(v) < 1e15 ? std::to_string(static_cast<long long>(v)) : text::repr_float(v);
}

std::optional<std::string> range_fault(const SettingRow& row, double v) {
    const Bounds b = bounds_of(row.accepted);
    if (b.low && v < *b.low) return "is below " + bound_text(*b.low);
    if (b.high && v > *b.high) return "is above " + bound_text(*b.high);
    return std::nullopt;
}

bool is_bool_word(std::string_view s) {
    static constexpr std::array<std::string_view, 8> words = {"1", "true", "yes", "on", "0", "false", "no", "off"};
    const std::string low = text::lower(s);
    return std::find(words.begin(), words.end(), low) != words.end();
}

}  // namespace

CORVEL_HOOK(key_name_known_hook, bool(std::string_view), [](std::string_view name) {
    return !text::strip(name).empty();
})

const SettingRow* find_setting(std::string_view key) {
    const std::string k = text::lower(key);
    if (const SettingRow* row = exact_row(k)) return row;
    if (const std::string family = restock_family(k); !family.empty())
        if (const SettingRow* row = exact_row(family)) return row;
    if (const std::string family = slot_family(k); !family.empty())
        if (const SettingRow* row = exact_row(family)) return row;
    return nullptr;
}

std::optional<std::string> fault(const SettingRow& row, std::string_view raw) {
    const std::string value = text::strip(raw);
    if (value.empty()) return std::nullopt;
    switch (row.kind) {
        case SettingKind::integer: {
            const auto n = text::parse_int(value);
            if (!n) return std::string("is not a whole number");
            return range_fault(row, static_cast<double>(*n));
        }
        case SettingKind::decimal: {
            const auto d = text::parse_float(value);
            if (!d || std::isnan(*d)) return std::string("is not a number");
            return range_fault(row, *d);
        }
        case SettingKind::port: {
            const auto n = text::parse_int(value);
            if (!n || range_fault(row, static_cast<double>(*n))) return std::string("is not a port");
            return std::nullopt;
        }
        case SettingKind::boolean:
            // Read as written, blanks included: " true" reads as false.
            if (!is_bool_word(raw)) return std::string("is not true or false");
            return std::nullopt;
        case SettingKind::hours:
            if (!parse_hours_value(Value(value))) return std::string("is not a duration");
            return std::nullopt;
        case SettingKind::key:
            if (!key_name_known_hook()(raw)) return std::string("is not a key");
            return std::nullopt;
        case SettingKind::choice: {
            const std::string low = text::lower(value);
            for (const auto& word : text::split(row.accepted, "/"))
                if (word == low) return std::nullopt;
            std::string words;
            for (const auto& word : text::split(row.accepted, "/")) words += (words.empty() ? "" : ", ") + word;
            return "is not one of " + words;
        }
        case SettingKind::text:
        case SettingKind::list:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string get_key(std::string_view key, std::string_view fallback) {
    const std::optional<std::string> raw = get(key);
    if (!raw) return std::string(fallback);
    if (text::strip(*raw).empty() || key_name_known_hook()(*raw)) return *raw;
    note_unparsable(Unparsable{text::lower(key), text::strip(*raw), "no key", "is not a key"});
    return "";
}

std::optional<std::string> used_instead(const SettingRow& row) {
    if (row.kind == SettingKind::port) return std::nullopt;  // the run does not start: said by the start
    if (row.kind == SettingKind::boolean) return std::string("false");  // every word but the true ones reads false
    if (row.kind == SettingKind::key) return std::string("no key");
    if (row.fallback == "-") return std::nullopt;
    std::string out(row.fallback);
    if (!row.meaning.empty()) out += " (" + std::string(row.meaning) + ")";
    return out;
}

}  // namespace corvel::config
