// The shop price file: read once at load, written whole by the thread "purse-prices" at most once
// every WRITER_GATHER seconds after a change, always through a temporary file, so a crash or a full
// disk mid-save never costs the prices already remembered.
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/sync.h"
#include "base/text.h"
#include "base/threads.h"
#include "logger/logger.h"
#include "purse/table.h"
#include "root/root.h"

namespace corvel::purse {

namespace {

#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

Event& dirty() {
    // state kept: the one writer thread's wake-up, for the process
    static Event& e = *new Event;
    return e;
}
// state kept: the one writer thread starts once per process; its saves count up for it
std::atomic<bool> g_writer_started{false};
std::atomic<long long> g_saves{0};
std::atomic<bool> g_writing{false};  // the writer has taken up a change and not yet saved it

void escape_u(std::string& out, unsigned unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
}

// A JSON string as Python's json.dumps writes it with ensure_ascii.
std::string json_string(std::string_view s) {
    std::u32string cps;
    try {
        cps = text::decode_utf8(s);
    } catch (const std::exception&) {  // damaged bytes are kept as replacement characters
        cps = text::decode_utf8(text::decode_utf8_replace(s));
    }
    std::string out = "\"";
    for (char32_t c : cps) {
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            default:
                if (c >= 0x20 && c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else if (c >= 0x10000) {
                    const unsigned v = static_cast<unsigned>(c) - 0x10000;
                    escape_u(out, 0xD800 + (v >> 10));
                    escape_u(out, 0xDC00 + (v & 0x3FF));
                } else {
                    escape_u(out, static_cast<unsigned>(c));
                }
        }
    }
    out += "\"";
    return out;
}

// Python's str() of a JSON value, as far as the number rule can tell the kinds apart: an integer
// gives its digits, text gives itself, and every other kind gives text that is no whole number.
std::optional<long long> value_amount(const nlohmann::ordered_json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
            return static_cast<long long>(u);
        }
        return v.get<long long>();
    }
    if (v.is_string()) return parse_amount(v.get_ref<const std::string&>());
    return std::nullopt;  // 2.5, true, null, lists and objects
}

void set_aside_broken(const std::filesystem::path& path, const std::string& why) {
    try {
        const auto aside = files::keep_broken(path);
        logger::log("purse", "unreadable shop price file (" + text::escape_unprintable(why) + ") kept as " +
                                 text::repr(aside.string()));
    } catch (const std::exception& e) {
        logger::log("purse", "unreadable shop price file (" + text::escape_unprintable(why) +
                                 ") could not be set aside: " + e.what());
    }
}

void writer_loop() {
    for (;;) {
        dirty().wait();
        g_writing.store(true);  // before the change is taken: a caller never sees neither
        detail::gather_hook()();
        dirty().clear();
        save_prices();
        g_saves.fetch_add(1);
        g_writing.store(false);
    }
}

}  // namespace

// A plain sleep of the writer's own thread: never the clock's sleep hook, which a test of another
// module may point at its manual clock.
CORVEL_HOOK(detail::gather_hook, void(),
            [] { std::this_thread::sleep_for(std::chrono::duration<double>(WRITER_GATHER)); })

CORVEL_HOOK(detail::price_file_hook, std::filesystem::path(),
            [] { return root::bot_root() / "scripts" / "wall" / "shop_prices.json"; })

std::filesystem::path price_file() { return detail::price_file_hook()(); }

std::string price_file_text(const Prices& table) {
    if (table.empty()) return "{}";
    std::string out = "{";
    out += LINE_END;
    std::size_t i = 0;
    for (const auto& [key, value] : table) {
        out += " " + json_string(key) + ": " + std::to_string(value);
        if (++i < table.size()) out += ",";
        out += LINE_END;
    }
    out += "}";
    return out;
}

long long load_prices() {
    std::vector<std::pair<std::string, long long>> entries;
    std::filesystem::path path;
    try {
        path = price_file();
        files::remove_stale_temporaries(path.parent_path());  // of saves a killed process never finished
        const std::optional<std::string> bytes = files::try_read_bytes(path);
        if (!bytes) return 0;  // no file (or an unreadable one, left where it is): nothing is loaded
        std::string why;
        try {
            (void)text::decode_utf8(*bytes);  // text that is not UTF-8 loads nothing
            const auto doc = json_read::parse<nlohmann::ordered_json>(*bytes);
            if (!doc.is_object()) throw TypeError("the file holds no JSON object");
            for (const auto& [raw_key, value] : doc.items()) {
                // A value the file could not hold (null for a number beyond a double) is refused alone.
                const std::optional<long long> amount = value_amount(value);
                const std::string key = item_key(raw_key);
                if (amount && *amount > 0 && !key.empty()) entries.emplace_back(key, *amount);
            }
        } catch (const std::exception& e) {
            why = e.what();
        }
        // A damaged file loads nothing, and is kept aside so the next save does not overwrite the
        // prices a person could still read out of it.
        if (!why.empty()) set_aside_broken(path, why);
    } catch (const std::exception&) {  // no root or folder to look in: nothing is loaded, as documented
        return 0;
    }
    return static_cast<long long>(merge_table(entries));
}

void save_prices() {
    const Prices table = copy_table();
    try {
        const auto path = price_file();
        std::filesystem::create_directories(path.parent_path());
        files::write_atomic(path, price_file_text(table));
    } catch (const std::exception&) {  // an unsaved price is only a price heard again at the next counter
    }
}

void wake_writer() {
    if (!g_writer_started.exchange(true)) {
        try {
            threads::start_daemon("purse-prices", writer_loop);
        } catch (const std::exception&) {  // no writer: prices live in memory for the rest of the process
        }
    }
    dirty().set();
}

namespace detail {
bool writer_started() { return g_writer_started.load(); }
long long saves() { return g_saves.load(); }
bool changed() { return dirty().is_set(); }
bool writing() { return g_writing.load(); }
}  // namespace detail

}  // namespace corvel::purse
