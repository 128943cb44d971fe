#include "config/config.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/console.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/setting_row.h"
#include "config/potion_key.h"
#include "config/unparsable.h"
#include "root/root.h"

namespace corvel::config {

// ---- Values ------------------------------------------------------------------------------------

std::string text_form(const Value& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return text::none_text(); }
        std::string operator()(bool b) const { return text::bool_text(b); }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return text::repr_float(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const List& l) const {
            std::string out = "[";
            for (size_t i = 0; i < l.size(); ++i) {
                if (i) out += ", ";
                out += text::repr(l[i]);
            }
            return out + "]";
        }
    };
    return std::visit(Visitor{}, v);
}

bool truthy(const Value& v) {
    struct Visitor {
        bool operator()(std::monostate) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(int64_t i) const { return i != 0; }
        bool operator()(double d) const { return d != 0.0; }  // NaN is true, as in Python
        bool operator()(const std::string& s) const { return !s.empty(); }
        bool operator()(const List& l) const { return !l.empty(); }
    };
    return std::visit(Visitor{}, v);
}

std::vector<std::string> re_split_list(std::string_view value) {
    // The pattern [,\|\s]+ with Python's idea of white space; empty pieces dropped.
    std::vector<std::string> out;
    std::string cur;
    for (char32_t cp : text::decode_utf8(value)) {
        if (cp == U',' || cp == U'|' || text::is_space(cp)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += text::encode_utf8(cp);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

namespace {

bool is_true_text(std::string_view s) {
    const std::string low = text::lower(s);
    return low == "1" || low == "true" || low == "yes" || low == "on";
}

// Errors a list cast may fail with and still count as "this item is not convertible".
bool is_value_or_type_error(const Error& e) {
    static const std::set<std::string, std::less<>> kinds = {
        "ValueError",         "TypeError",          "UnicodeError",    "UnicodeDecodeError",
        "UnicodeEncodeError", "UnicodeTranslateError", "JSONDecodeError",
    };
    return kinds.count(e.kind()) > 0;
}

// int() of a fallback that is used because the key is absent. nullopt: the fallback unchanged
// (an integer, or a value int() refuses).
std::optional<Value> int_of_fallback(const Value& fallback) {
    if (auto b = std::get_if<bool>(&fallback)) return Value(int64_t(*b ? 1 : 0));
    if (auto d = std::get_if<double>(&fallback)) {
        if (std::isnan(*d)) return std::nullopt;
        if (std::isinf(*d)) throw Error("OverflowError", "cannot convert float infinity to integer");
        double t = std::trunc(*d);
        if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return std::nullopt;
        return Value(static_cast<int64_t>(t));
    }
    if (auto s = std::get_if<std::string>(&fallback)) {
        if (auto i = text::parse_int(*s)) return Value(*i);
    }
    return std::nullopt;
}

std::optional<Value> float_of_fallback(const Value& fallback) {
    if (auto b = std::get_if<bool>(&fallback)) return Value(*b ? 1.0 : 0.0);
    if (auto i = std::get_if<int64_t>(&fallback)) return Value(static_cast<double>(*i));
    if (auto s = std::get_if<std::string>(&fallback)) {
        if (auto d = text::parse_float(*s)) return Value(*d);
    }
    return std::nullopt;
}

}  // namespace

// ---- Store -------------------------------------------------------------------------------------

namespace {
std::atomic<bool>& global_file_missing_flag() {
    static std::atomic<bool> missing{false};
    return missing;
}
}  // namespace

bool global_file_missing() { return global_file_missing_flag().load(); }

Store::Store(fs::path global_cfg, fs::path root) : global_cfg_(std::move(global_cfg)), root_(std::move(root)) {}

Settings Store::load(const std::optional<std::string>& character_cfg) {
    // Edits of a killed process leave their temporary files beside the settings files for ever.
    files::remove_stale_temporaries(global_cfg_.parent_path());
    IniReader global;
    global.read(global_cfg_);
    const Settings global_flat = global.flatten();

    std::set<std::string> global_only(GLOBAL_ONLY_DEFAULTS.begin(), GLOBAL_ONLY_DEFAULTS.end());
    if (const std::string* extra = global_flat.find("global_only_keys")) {
        for (const auto& name : re_split_list(*extra)) global_only.insert(text::lower(name));
    }

    // The profile merges over the global file's sections; a copy of the first reader is the global
    // file read a second time, from the same bytes.
    IniReader merged = global;
    if (character_cfg && !character_cfg->empty()) {
        fs::path profile(*character_cfg);
        if (!profile.is_absolute()) profile = root_ / profile;
        files::remove_stale_temporaries(profile.parent_path());
        merged.read(profile);  // a missing profile reads as empty
    }
    Settings fresh = merged.flatten();
    for (const auto& key : global_only) {
        if (const std::string* v = global_flat.find(key)) fresh.set(key, *v);
    }
    replace(fresh);
    {
        std::unique_lock lock(mu_);
        indented_ = merged.indented_settings();
    }
    if (this == &store()) {
        std::error_code ec;
        global_file_missing_flag().store(!fs::exists(global_cfg_, ec));
    }
    return fresh;
}

Settings Store::snapshot() const {
    std::shared_lock lock(mu_);
    return map_;
}

std::vector<IniReader::IndentedSetting> Store::indented_settings() const {
    std::shared_lock lock(mu_);
    return indented_;
}

void Store::replace(Settings settings) {
    std::unique_lock lock(mu_);
    map_ = std::move(settings);
}

std::optional<std::string> Store::get(std::string_view key) const {
    const std::string k = text::lower(key);
    std::shared_lock lock(mu_);
    if (const std::string* v = map_.find(k)) return *v;
    return std::nullopt;
}

std::string Store::get(std::string_view key, std::string_view fallback) const {
    auto v = get(key);
    return v ? std::move(*v) : std::string(fallback);
}

namespace {

struct UnparsableState {
    std::mutex mu;  // leaf
    std::vector<Unparsable> seen;
    std::set<std::string> told;  // said by the settings check's summary
};

UnparsableState& unparsable_state() {
    static UnparsableState& s = *new UnparsableState;
    return s;
}

std::string number_text(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    std::ostringstream out;
    out << v;
    return out.str();
}

// An empty value is the user's way of leaving a setting unset: only a written value is noted.
void note_value(std::string_view key, const std::string& value, std::string used, std::string why) {
    if (text::strip(value).empty()) return;
    note_unparsable(Unparsable{text::lower(key), text::strip(value), std::move(used), std::move(why)});
}

// A number outside the range the settings table gives the key; nullopt when it is inside or the
// table gives none.
std::optional<std::string> out_of_range(std::string_view key, const std::string& value) {
    const SettingRow* row = find_setting(key);
    if (!row || (row->kind != SettingKind::integer && row->kind != SettingKind::decimal)) return std::nullopt;
    return fault(*row, value);
}

}  // namespace

CORVEL_HOOK(unparsable_hook, void(const Unparsable&),
            [](const Unparsable& u) { console::print("[config] " + unparsable_line(u)); })

std::vector<Unparsable> unparsable_values() {
    UnparsableState& s = unparsable_state();
    std::lock_guard g(s.mu);
    return s.seen;
}

std::string unparsable_line(const Unparsable& u) {
    if (!u.said.empty()) return u.said;
    // The file's own bytes, escaped: a control byte is never said or logged raw.
    return text::escape_unprintable(u.key) + " " + text::escape_unprintable(u.value) + " " + u.why + "; " + (u.instead.empty() ? "the bot uses " + u.used : u.instead) + ".";
}

CORVEL_HOOK(place_review_hook, std::vector<Unparsable>(const SettingGetter&),
            [](const SettingGetter&) { return std::vector<Unparsable>{}; })

void note_unparsable(const Unparsable& u) {
    {
        UnparsableState& s = unparsable_state();
        std::lock_guard g(s.mu);
        // One report per key and value, whoever notes it first (the review, a read).
        if (std::any_of(s.seen.begin(), s.seen.end(),
                        [&](const Unparsable& o) { return o.key == u.key && o.value == u.value; }))
            return;
        s.seen.push_back(u);
    }
    try {
        unparsable_hook()(u);
    } catch (const std::exception&) {
        console::print("[config] " + unparsable_line(u));  // the report must not break the read
    }
}

std::vector<Unparsable> indented_findings(const SettingGetter& get) {
    std::vector<Unparsable> found;
    for (const IniReader::IndentedSetting& i : store().indented_settings()) {
        // Keyed by the setting it joined, as it now reads: a later read of that setting is this line.
        Unparsable u{i.under, text::strip(get(i.under)), "", "is indented"};
        u.said = fmt::format("{} on line {} of {} is indented, so the bot reads it as part of {} above it; write it "
                             "at the start of its line.",
                             text::escape_unprintable(i.piece), i.lineno, i.source, i.under);
        found.push_back(std::move(u));
    }
    return found;
}

std::vector<Unparsable> review_settings() {
    std::vector<Unparsable> found;
    const Settings settings = store().snapshot();  // kept: items() points into it
    const SettingGetter get = [&settings](std::string_view key) {
        const std::string* v = settings.find(text::lower(key));
        return v ? *v : std::string();
    };
    const std::vector<Unparsable> indented = indented_findings(get);
    for (const auto& [key, value] : settings.items()) {
        const std::string& name = key;  // a structured binding no lambda may capture before clang 16
        if (std::any_of(indented.begin(), indented.end(), [&](const Unparsable& u) { return u.key == name; }))
            continue;  // its fault is the line indented under it, said below
        const SettingRow* row = find_setting(key);
        if (!row) continue;
        const std::optional<std::string> why = fault(*row, value);
        if (!why) continue;
        if (row->kind == SettingKind::key)
            if (const auto stand_in = potion_key_stand_in(key, settings)) {
                found.push_back(Unparsable{key, text::strip(value), stand_in->key, *why, stand_in->instead});
                continue;
            }
        const std::optional<std::string> used = used_instead(*row);
        if (!used) continue;
        found.push_back(Unparsable{key, text::strip(value), *used, *why});
    }
    std::sort(found.begin(), found.end(), [](const Unparsable& a, const Unparsable& b) { return a.key < b.key; });
    found.insert(found.end(), indented.begin(), indented.end());
    quietly("config", "judge the settings that name places", [&] {
        const std::vector<Unparsable> places = place_review_hook()(get);
        found.insert(found.end(), places.begin(), places.end());
    });
    for (const Unparsable& u : found) note_unparsable(u);
    return found;
}

void reset_unparsable() {
    UnparsableState& s = unparsable_state();
    std::lock_guard g(s.mu);
    s.seen.clear();
}

void note_told_by_check(const std::vector<std::string>& lines) {
    UnparsableState& s = unparsable_state();
    std::lock_guard g(s.mu);
    s.told.insert(lines.begin(), lines.end());
}

bool told_by_check(const std::string& line) {
    UnparsableState& s = unparsable_state();
    std::lock_guard g(s.mu);
    return s.told.count(line) > 0;
}

void forget_told_by_check() {
    UnparsableState& s = unparsable_state();
    std::lock_guard g(s.mu);
    s.told.clear();
}

int64_t Store::get_int(std::string_view key, int64_t fallback) const {
    auto v = get(key);
    if (!v) return fallback;
    if (auto n = text::parse_int(*v)) {
        if (auto why = out_of_range(key, *v)) {
            note_value(key, *v, std::to_string(fallback), *why);
            return fallback;
        }
        return *n;
    }
    note_value(key, *v, std::to_string(fallback), "is not a whole number");
    return fallback;
}

double Store::get_float(std::string_view key, double fallback) const {
    auto v = get(key);
    if (!v) return fallback;
    if (auto n = text::parse_float(*v)) {
        if (auto why = out_of_range(key, *v)) {
            note_value(key, *v, number_text(fallback), *why);
            return fallback;
        }
        return *n;
    }
    note_value(key, *v, number_text(fallback), "is not a number");
    return fallback;
}

bool Store::get_bool(std::string_view key, bool fallback) const {
    auto v = get(key);
    return v ? is_true_text(*v) : fallback;
}

List Store::get_list(std::string_view key, std::string_view sep, const List& fallback, bool autodetect) const {
    auto items = get_list_value(key, sep, Value(fallback), nullptr, autodetect);
    if (!items) return fallback;
    List out;
    out.reserve(items->size());
    for (auto& item : *items) out.push_back(std::get<std::string>(std::move(item)));
    return out;
}

double Store::get_hours(std::string_view key, double fallback) const {
    return get_hours_value(key).value_or(fallback);
}

void Store::set(std::string_view key, const Value& value) {
    std::string k = text::lower(key);
    std::string v = text_form(value);
    std::unique_lock lock(mu_);
    map_.set(std::move(k), std::move(v));
}

std::optional<Value> Store::get_int_value(std::string_view key, const Value& fallback) const {
    auto v = get(key);
    if (!v) return int_of_fallback(fallback);
    if (auto i = text::parse_int(*v)) return Value(*i);
    return std::nullopt;
}

std::optional<Value> Store::get_float_value(std::string_view key, const Value& fallback) const {
    auto v = get(key);
    if (!v) return float_of_fallback(fallback);
    if (auto d = text::parse_float(*v)) return Value(*d);
    return std::nullopt;
}

bool Store::get_bool_value(std::string_view key, const Value& fallback) const {
    auto v = get(key);
    return is_true_text(v ? *v : text_form(fallback));
}

std::optional<std::vector<Value>> Store::get_list_value(std::string_view key, std::string_view sep_in,
                                                        const Value& fallback, const Cast& cast,
                                                        bool autodetect) const {
    const std::string raw = get(key).value_or(std::string());
    auto fall_back = [&]() -> std::optional<std::vector<Value>> {
        if (truthy(fallback)) return std::nullopt;
        return std::vector<Value>{};
    };
    if (raw.empty()) return fall_back();

    std::string_view sep = sep_in;
    if (sep.empty()) throw ValueError("empty separator");
    if (autodetect && !text::contains(raw, sep) && text::contains(raw, ",")) sep = ",";

    std::vector<Value> items;
    for (const auto& piece : text::split(raw, sep)) {
        std::string item = text::strip(piece);
        if (!item.empty()) items.emplace_back(std::move(item));
    }
    if (!cast) return items;

    std::vector<Value> converted;
    converted.reserve(items.size());
    try {
        for (const auto& item : items) converted.push_back(cast(std::get<std::string>(item)));
    } catch (const Error& e) {
        if (!is_value_or_type_error(e)) throw;
        console::print("[config] get_list cast error for key '" + std::string(key) + "': " + e.what());
        return fall_back();
    } catch (const std::invalid_argument& e) {
        console::print("[config] get_list cast error for key '" + std::string(key) + "': " + e.what());
        return fall_back();
    }
    return converted;
}

std::optional<double> Store::get_hours_value(std::string_view key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    return parse_hours_value(Value(std::move(*v)));
}

namespace {
std::atomic<bool> g_store_up{false};
}

Store& store() {
    // Never destroyed: daemon threads may still read settings while the process exits.
    static Store& s = [] () -> Store& {
        Store& made = *new Store(root::bot_root() / root::MARKER, root::bot_root());
        g_store_up.store(true);
        return made;
    }();
    return s;
}

bool is_loaded() { return g_store_up.load(); }

Settings read_file(const fs::path& path) {
    try {
        IniReader reader;
        reader.read(path);
        return reader.flatten();
    } catch (const std::exception&) {
        // read_file never fails and prints nothing (its callers decide): a broken file gives no settings
        return {};
    }
}

CORVEL_STATE_RESETS("config", nullptr, [] {
    reset_unparsable();
    forget_told_by_check();
})

}  // namespace corvel::config
