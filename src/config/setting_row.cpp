#include "config/setting_row.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/text.h"
#include "config/config.h"
#include "config/potion_key.h"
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

CORVEL_HOOK(skill_key_known_hook, bool(std::string_view), [](std::string_view name) {
    return key_name_known_hook()(name);
})

CORVEL_HOOK(readable_hotkey_hook, std::optional<std::string>(std::string_view), [](std::string_view value) {
    std::string shown = text::strip(value);
    return shown.empty() ? std::nullopt : std::optional<std::string>(std::move(shown));
})

std::optional<std::pair<int64_t, int64_t>> key_timing(std::string_view value) {
    // The profiles' times, in the order of the row's accepted words.
    static constexpr std::array<std::tuple<std::string_view, int64_t, int64_t>, 3> profiles = {
        std::tuple{"low", 10, 30}, std::tuple{"medium", 14, 40}, std::tuple{"high", 20, 50}};
    const std::string v = text::lower(text::strip(value));
    for (const auto& [name, down, up] : profiles)
        if (v == name) return std::pair{down, up};
    const size_t bar = v.find('|');
    if (bar == std::string::npos) return std::nullopt;
    const auto down = text::parse_int(text::strip(std::string_view(v).substr(0, bar)));
    const auto up = text::parse_int(text::strip(std::string_view(v).substr(bar + 1)));
    if (!down || !up) return std::nullopt;
    return std::pair{static_cast<int64_t>(*down), static_cast<int64_t>(*up)};
}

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
        case SettingKind::skill:
            if (!skill_key_known_hook()(raw)) return std::string("is not a key");
            return std::nullopt;
        case SettingKind::hotkey:
            if (!readable_hotkey_hook()(raw)) return std::string("is not a key");
            return std::nullopt;
        case SettingKind::timing:
            if (!key_timing(value)) return std::string("is not low, medium, high or two whole numbers down|up");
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
    if (text::strip(*raw).empty()) return *raw;
    const SettingRow* row = find_setting(key);
    if (row && row->kind != SettingKind::key && row->kind != SettingKind::skill) return *raw;  // not judged as a key
    const bool known = row && row->kind == SettingKind::skill ? skill_key_known_hook()(*raw) : key_name_known_hook()(*raw);
    if (known) return *raw;
    if (const auto stand_in = potion_key_stand_in(key, store().snapshot())) {
        note_unparsable(Unparsable{text::lower(key), text::strip(*raw), stand_in->key, "is not a key", stand_in->instead});
        return stand_in->key;
    }
    note_unparsable(Unparsable{text::lower(key), text::strip(*raw), row ? *used_instead(*row) : "no key", "is not a key"});
    return "";
}

std::string get_hotkey(std::string_view key) {
    const SettingRow* row = find_setting(key);
    const std::string fallback = row ? std::string(row->fallback) : std::string();
    const std::optional<std::string> raw = get(key);
    if (!raw || text::strip(*raw).empty()) return fallback;
    if (!row || row->kind != SettingKind::hotkey) return *raw;  // not judged as a hotkey
    const std::optional<std::string> why = fault(*row, *raw);
    if (!why) return *raw;
    note_unparsable(Unparsable{text::lower(key), text::strip(*raw), *used_instead(*row), *why});
    return fallback;
}

std::optional<std::string> used_instead(const SettingRow& row) {
    if (row.kind == SettingKind::port) return std::nullopt;  // the run does not start: said by the start
    if (row.kind == SettingKind::boolean) return std::string("false");  // every word but the true ones reads false
    if (row.kind == SettingKind::key) return std::string("no key");
    if (row.kind == SettingKind::skill) return std::string(row.meaning.empty() ? "no key" : row.meaning);
    // A hotkey falls back to its row's default, never to no key: the stop key is the user's only way
    // to end a run from any window.
    if (row.kind == SettingKind::hotkey)
        return readable_hotkey_hook()(row.fallback).value_or(std::string(row.fallback));
    // A default the reader works out itself is said by its meaning, where the row gives one.
    if (row.fallback == "-") return row.meaning.empty() ? std::nullopt : std::optional<std::string>(row.meaning);
    std::string out(row.fallback);
    if (!row.meaning.empty()) out += " (" + std::string(row.meaning) + ")";
    return out;
}

}  // namespace corvel::config
