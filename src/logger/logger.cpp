#include "logger/logger.h"
#include "base/state_resets.h"
#include "logger/every_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <system_error>
#include <unordered_map>

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger_internal.h"
#include "speak/speak.h"
#include "root/root.h"

namespace corvel::logger {

namespace internal {
namespace {

#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A map that remembers the order in which its keys were first used.
template <class V>
class OrderedMap {
public:
    V* find(std::string_view key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &rows_[it->second].second;
    }
    // The same, trying the row `hint` names first; the hint then names the key's row (or stays as it
    // was when the key is absent). A caller that keeps the hint skips the search.
    V* find(std::string_view key, std::size_t& hint) {
        if (hint < rows_.size() && rows_[hint].first == key) return &rows_[hint].second;
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        hint = it->second;
        return &rows_[hint].second;
    }
    V& insert(std::string key, V value) {
        index_.emplace(key, rows_.size());
        rows_.emplace_back(std::move(key), std::move(value));
        return rows_.back().second;
    }
    std::size_t size() const { return rows_.size(); }
    void clear() {
        rows_.clear();
        index_.clear();
    }
    std::vector<std::pair<std::string, V>>& rows() { return rows_; }

private:
    std::vector<std::pair<std::string, V>> rows_;
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> index_;
};

struct LastLine {
    std::string tag;
    std::string message;
    double time = 0.0;
};

struct CachedProfile {
    std::shared_ptr<const Profile> profile;
    double read_at = 0.0;
};

struct State {
    std::mutex lock;  // the logger's one lock
    // Guarded by lock:
    std::optional<LastLine> last_line;
    OrderedMap<std::int64_t> dup_dropped;
    OrderedMap<ThrottleEntry> gate;
    bool paths_fixed = false;
    fs::path log_file;
    fs::path log_file_old;
    // The root log's size as last read plus what this process appended since, and when it was read;
    // the size is read again only when this says the limit may be reached, or once it is old.
    std::optional<std::uintmax_t> size_known;
    double size_read_at = 0.0;

    // The profile cache has its own small lock, held only to swap the pointer, so reading the
    // settings never happens under the logger's lock.
    std::mutex cfg_mu;
    std::optional<CachedProfile> cfg_cache;

    std::mutex probe_mu;
    std::function<bool()> settings_probe;
};

State& state() {
    static State& s = *new State;  // never destroyed: daemon threads log during exit
    return s;
}

bool settings_up() {
    State& s = state();
    std::function<bool()> probe;
    {
        std::lock_guard g(s.probe_mu);
        probe = s.settings_probe;
    }
    return probe ? probe() : corvel::config::is_loaded();
}

// Fixes the two paths from the root folder the first time a line is written; outside the lock.
void ensure_paths() {
    State& s = state();
    {
        std::lock_guard g(s.lock);
        if (s.paths_fixed) return;
    }
    const fs::path root = root::bot_root();
    std::lock_guard g(s.lock);
    if (s.paths_fixed) return;
    s.log_file = root / LOG_FILE_NAME;
    s.log_file_old = root / LOG_FILE_OLD_NAME;
    s.paths_fixed = true;
    s.size_known.reset();
}

// Calls fn with every line of the text, split at "\n" (a trailing "\n" gives a last, empty line).
template <class Fn>
void each_line(std::string_view text, Fn&& fn) {
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            fn(text.substr(start));
            return;
        }
        fn(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// Moves the root log aside; errors are swallowed (the append goes to the current file and the next
// line tries again). Caller holds the lock.
void rotate_now(State& s) {
    std::error_code ec;
    fs::remove(s.log_file_old, ec);  // a missing old generation is no error
    if (ec) return;
    fs::rename(s.log_file, s.log_file_old, ec);  // refused: the next line tries again
}

// How long a size read stays good: what this process appends is counted exactly, so a fresher read
// only matters when someone else writes to or replaces the file.
constexpr double SIZE_RECHECK_SEC = 1.0;

#ifndef _WIN32
int open_for_append(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Rotation check, then one append, on a file opened and closed for this message. The size comes
// from the open file (no second path look-up), and only when the count kept since the last read
// says the limit may have been reached or that read is old. Caller holds the lock.
void append_to_root_log(State& s, std::string_view text) {
    int fd = open_for_append(s.log_file);
    if (fd < 0) {
        s.size_known.reset();
        return;  // no root log to write: the console line is out already
    }
    const double now = clock::monotonic();
    if (!s.size_known || *s.size_known >= MAX_BYTES || now - s.size_read_at >= SIZE_RECHECK_SEC) {
        struct stat st {};
        s.size_known.reset();
        if (::fstat(fd, &st) == 0) {
            s.size_known = static_cast<std::uintmax_t>(st.st_size);
            s.size_read_at = now;
        }
        if (s.size_known && *s.size_known >= MAX_BYTES) {
            ::close(fd);
            rotate_now(s);
            s.size_known.reset();  // read again next time: the rotation may have failed
            fd = open_for_append(s.log_file);
            if (fd < 0) return;
        }
    }
    const bool whole = write_all(fd, text);
    ::close(fd);
    if (!whole) s.size_known.reset();
    else if (s.size_known) *s.size_known += text.size();
}
#else
void append_to_root_log(State& s, std::string_view text) {
    rotate_if_big();
    std::ofstream out(s.log_file, std::ios::binary | std::ios::app);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
#endif

std::set<std::string> tag_set(std::string_view key) {
    std::set<std::string> tags;
    std::string value = corvel::config::get(key, "");
    for (const auto& item : corvel::config::re_split_list(value)) tags.insert(text::lower(item));
    return tags;
}

std::string tail(std::int64_t count, std::string_view words, double seconds) {
    return fmt::format("  (+{}{}{})", count, words, span(std::max(0.0, seconds)));
}

}  // namespace

ProfileRow profile_row(std::string_view name) {
    if (name == "quiet") return {EVENT, 4.0};
    if (name == "debug") return {TRACE, 0.0};
    return {INFO, 1.0};
}

std::optional<int> level_number(std::string_view name) {
    const std::string low = text::lower(name);
    if (low == "error") return ERROR;
    if (low == "event") return EVENT;
    if (low == "info") return INFO;
    if (low == "trace") return TRACE;
    return std::nullopt;
}

std::shared_ptr<const Profile> config() {
    State& s = state();
    const double now = clock::monotonic();
    {
        std::lock_guard g(s.cfg_mu);
        if (s.cfg_cache && now - s.cfg_cache->read_at < CFG_TTL) return s.cfg_cache->profile;
    }
    auto fresh = std::make_shared<Profile>();
    if (!settings_up()) return fresh;  // not cached: the next line asks again
    try {
        std::string name = text::lower(text::strip(corvel::config::get("log_level", DEFAULT_PROFILE)));
        if (name != "quiet" && name != "normal" && name != "debug") name = DEFAULT_PROFILE;
        fresh->name = name;
        fresh->verbose = tag_set("log_tags_verbose");
        fresh->quiet = tag_set("log_tags_quiet");
    } catch (const std::exception&) {
        quiet_error_here("logger", "read the log settings");  // keep what was read; defaults for the rest
    }
    std::lock_guard g(s.cfg_mu);
    s.cfg_cache = CachedProfile{fresh, now};
    return fresh;
}

Resolved resolve(std::string_view tag, Level level) {
    const auto profile = config();
    ProfileRow row = profile_row(profile->name);
    if (!profile->verbose.empty() || !profile->quiet.empty()) {
        const std::string low = text::lower(tag);
        if (profile->verbose.count(low)) {
            row = {TRACE, 0.0};
        } else if (profile->quiet.count(low)) {
            row.threshold = std::min(row.threshold, EVENT);
        }
    }
    return {level.value <= row.threshold, row.multiplier};
}

bool is_exact_duplicate(std::string_view tag, std::string_view message) {
    State& s = state();
    const double now = clock::monotonic();
    std::lock_guard g(s.lock);
    if (s.last_line && s.last_line->tag == tag && s.last_line->message == message &&
        now - s.last_line->time < DUP_WINDOW_SEC) {
        std::string key = "[" + std::string(tag) + "] " + std::string(message);
        if (auto* count = s.dup_dropped.find(key)) {
            ++*count;
        } else {
            s.dup_dropped.insert(std::move(key), 1);
        }
        return true;
    }
    if (!s.last_line) s.last_line.emplace();
    s.last_line->tag.assign(tag);  // into the strings of the line before: no allocation once grown
    s.last_line->message.assign(message);
    s.last_line->time = now;
    return false;
}

void rotate_if_big() {
    State& s = state();
    std::error_code ec;
    const auto size = fs::file_size(s.log_file, ec);
    if (ec || size < MAX_BYTES) return;
    rotate_now(s);
    s.size_known.reset();
}

void emit(std::string_view tag, std::string_view message, const Speak& speak) {
    State& s = state();
    std::string_view first_line;
    std::string console_text;
    console_text.reserve(message.size() + tag.size() + 8);
    bool first = true;
    each_line(message, [&](std::string_view line) {
        if (first) first_line = line;
        else console_text += '\n';
        first = false;
        console_text.append("[").append(tag).append("]  ").append(line);
    });
    console::print(console_text);

    const std::string time = clock::time_of_day_ms();
    std::string file_text;
    file_text.reserve(console_text.size() + 24);
    each_line(message, [&](std::string_view line) {
        file_text.append(time).append("  [").append(tag).append("]  ").append(line).append(LINE_END);
    });

    ensure_paths();
    std::exception_ptr write_failure;
    {
        std::lock_guard g(s.lock);
        try {
            append_to_root_log(s, file_text);
        } catch (const std::exception&) {
            write_failure = std::current_exception();  // told below: the report is a logger line itself
        }
    }
    if (write_failure) {
        // The root log is best effort; the console line is already out.
        try {
            std::rethrow_exception(write_failure);
        } catch (const std::exception&) {
            quiet_error_here("logger", "write the root log");
        }
    }

    if (speak.also_speak) {
        try {
            speak::speak(speak.speak_text ? std::string_view(*speak.speak_text) : first_line);
        } catch (const std::exception&) {
            quiet_error_here("logger", "speak a log line");  // a failed spoken copy never reaches the caller
        }
    }
}

std::string span(double seconds) {
    if (seconds < 10.0) return fmt::format("{:.1f}s", seconds);
    return fmt::format("{}s", text::round_to_int(seconds));
}

std::mutex& lock() { return state().lock; }

std::vector<std::pair<std::string, ThrottleEntry>> gate() {
    std::lock_guard g(state().lock);
    return state().gate.rows();
}

std::vector<std::pair<std::string, std::int64_t>> dup_dropped() {
    std::lock_guard g(state().lock);
    return state().dup_dropped.rows();
}

fs::path log_file() {
    ensure_paths();
    std::lock_guard g(state().lock);
    return state().log_file;
}

fs::path log_file_old() {
    ensure_paths();
    std::lock_guard g(state().lock);
    return state().log_file_old;
}

void set_log_dir_for_tests(const fs::path& folder) {
    State& s = state();
    std::lock_guard g(s.lock);
    s.log_file = folder / LOG_FILE_NAME;
    s.log_file_old = folder / LOG_FILE_OLD_NAME;
    s.paths_fixed = true;
    s.size_known.reset();
}

void set_settings_probe_for_tests(std::function<bool()> probe) {
    State& s = state();
    std::lock_guard g(s.probe_mu);
    s.settings_probe = std::move(probe);
}

}  // namespace internal

using internal::ThrottleEntry;

Level::Level(const char* name) : Level(std::string_view(name ? name : "")) {}

Level::Level(std::string_view name) : value(internal::level_number(name).value_or(INFO)) {}

void log(std::string_view tag, std::string_view message, const Speak& speak, Level level) {
    if (!internal::resolve(tag, level).keep) return;
    if (internal::is_exact_duplicate(tag, message)) return;
    internal::emit(tag, message, speak);
}

void log(std::string_view tag, std::string_view message, Level level) { log(tag, message, Speak{}, level); }

namespace {

// The key's throttle row, created on first use; `hint` as OrderedMap::find.
ThrottleEntry& every_row(internal::State& s, std::string_view k, double now, bool hidden, std::string_view tag,
                         std::string_view message, std::size_t* hint) {
    ThrottleEntry* e = hint ? s.gate.find(k, *hint) : s.gate.find(k);
    if (e) return *e;
    ThrottleEntry fresh;
    fresh.since = now;
    if (hidden) {
        fresh.last = now;
        fresh.tag = tag;
        fresh.msg = message;
    }
    if (hint) *hint = s.gate.size();
    return s.gate.insert(std::string(k), std::move(fresh));
}

// A line the profile filters out is still counted. Caller holds the lock.
void every_hidden(internal::State& s, std::string_view tag, std::string_view message, std::string_view k, double now,
                  std::size_t* hint) {
    ++every_row(s, k, now, true, tag, message, hint).suppressed;
}

// One throttled line's turn: the text to write, or none when it folds into the key's count. The text
// is copied only when it is written, so a folded line costs no allocation. With `keep_msg` false the
// caller stores the key's latest message itself. Caller holds the lock.
std::optional<std::string> every_turn(internal::State& s, std::string_view tag, std::string_view message,
                                      std::string_view k, double effective, double now, std::size_t* hint,
                                      bool keep_msg = true) {
    ThrottleEntry& e = every_row(s, k, now, false, tag, message, hint);
    // A scan repeats the same texts: comparing is cheaper than copying them again.
    if (e.tag != tag) e.tag = tag;
    if (keep_msg && e.msg != message) e.msg = message;
    // A key that never emitted (last 0) does not fold, whatever the gap.
    if (effective > 0.0 && e.last > 0.0 && now - e.last < effective) {
        ++e.n;
        ++e.suppressed;
        return std::nullopt;
    }
    std::string text(message);
    if (e.n > 0) {
        text += internal::tail(e.n, " more in ", now - e.since);
        e.n = 0;
    }
    e.last = now;
    e.since = now;
    ++e.emitted;
    return text;
}

double every_gap(double gap, double multiplier) {
    double effective = gap * multiplier;
    if (effective <= 0.0 && gap > 0.0) effective = std::max(gap, internal::THROTTLE_FLOOR_SEC);
    return effective;
}

}  // namespace

bool log_every(std::string_view tag, std::string_view message, std::string_view key, double gap, Level level,
               const Speak& speak) {
    const auto [shown, multiplier] = internal::resolve(tag, level);
    const std::string_view k = key.empty() ? tag : key;
    auto& s = internal::state();
    const double now = clock::monotonic();
    std::optional<std::string> text;
    {
        std::lock_guard g(s.lock);
        if (!shown) {
            every_hidden(s, tag, message, k, now, nullptr);
            return false;
        }
        text = every_turn(s, tag, message, k, every_gap(gap, multiplier), now, nullptr);
    }
    if (!text) return false;
    // The fold count is for the log's reader: the listener hears the line itself.
    if (speak.also_speak && !speak.speak_text && text->size() != message.size()) {
        internal::emit(tag, *text, Speak{true, std::string(message)});
        return true;
    }
    internal::emit(tag, *text, speak);
    return true;
}

void log_every_lines(std::string_view tag, std::span<const EveryLine> lines, double gap, Level level) {
    if (lines.empty()) return;
    const auto [shown, multiplier] = internal::resolve(tag, level);
    const double effective = every_gap(gap, multiplier);
    auto& s = internal::state();
    const double now = clock::monotonic();
    std::vector<std::string> written;
    std::vector<std::size_t> rows;  // each line's throttle row
    rows.reserve(lines.size());
    // Per row, the key view (the caller's own bytes) whose line took its turn earlier in this batch. A
    // later line of that very view finds its row without a search, and its tag is set already; a scan
    // names the same few keys many times over.
    std::vector<std::string_view> turned;
    {
        std::lock_guard g(s.lock);
        for (const EveryLine& line : lines) {
            const std::string_view k = line.key.empty() ? tag : line.key;
            std::size_t row = line.hint ? *line.hint : SIZE_MAX;
            if (shown && row < turned.size() && turned[row].data() == k.data() && turned[row].size() == k.size()) {
                ThrottleEntry& e = s.gate.rows()[row].second;
                if (effective > 0.0 && e.last > 0.0 && now - e.last < effective) {  // as every_turn folds
                    ++e.n;
                    ++e.suppressed;
                    rows.push_back(row);
                    continue;
                }
            }
            if (!shown) every_hidden(s, tag, line.message, k, now, &row);
            else if (auto text = every_turn(s, tag, line.message, k, effective, now, &row, false))
                written.push_back(std::move(*text));
            if (line.hint) *line.hint = row;
            rows.push_back(row);
            if (shown && line.hint) {
                if (row >= turned.size()) turned.resize(std::max(row + 1, s.gate.size()));
                turned[row] = k;
            }
        }
        // A key's message is the last one given: a scan that names one key many times copies it once.
        if (shown) {
            auto& gate_rows = s.gate.rows();
            std::vector<bool> done(gate_rows.size());
            for (std::size_t i = lines.size(); i-- > 0;) {
                if (done[rows[i]]) continue;
                done[rows[i]] = true;
                std::string& msg = gate_rows[rows[i]].second.msg;
                if (msg != lines[i].message) msg = lines[i].message;
            }
        }
    }
    for (const auto& text : written) internal::emit(tag, text);
}

bool log_changed(std::string_view tag, std::string_view message, std::string_view key, std::string_view value,
                 double gap, Level level) {
    const auto [shown, multiplier] = internal::resolve(tag, level);
    if (!shown) return false;

    auto& s = internal::state();
    const double now = clock::monotonic();
    const double effective = gap * multiplier;
    std::string text(message);
    {
        std::lock_guard g(s.lock);
        ThrottleEntry* e = s.gate.find(key);
        if (!e) {
            ThrottleEntry fresh;
            fresh.tag = tag;
            fresh.msg = message;
            fresh.since = now;
            e = &s.gate.insert(std::string(key), std::move(fresh));
        }
        const bool unchanged = e->value && *e->value == value;
        if (effective > 0.0 && unchanged && e->last > 0.0 && now - e->last < effective) {
            ++e->n;
            ++e->suppressed;
            e->msg = message;
            return false;
        }
        if (e->n > 0) {
            text += internal::tail(e->n, " unchanged in ", now - e->since);
            e->n = 0;
        }
        e->value = std::string(value);
        e->last = now;
        e->since = now;
        ++e->emitted;
        e->tag = tag;
        e->msg = message;
    }
    internal::emit(tag, text);
    return true;
}

void flush(std::string_view reason) {
    auto& s = internal::state();
    const double now = clock::monotonic();
    std::vector<std::pair<std::string, std::string>> pending;
    {
        std::lock_guard g(s.lock);
        for (auto& [key, e] : s.gate.rows()) {
            if (e.n <= 0) continue;
            pending.emplace_back(e.tag, e.msg + internal::tail(e.n, " more in ", now - e.since));
            e.n = 0;
            e.last = now;
            e.since = now;
        }
    }
    for (const auto& [tag, text] : pending) internal::emit(tag, text);
    if (!reason.empty() && !pending.empty()) {
        internal::emit("logger", fmt::format("flushed {} pending repeat counters ({})", pending.size(), reason));
    }
}

std::string summary(int top) {
    struct Row {
        std::int64_t suppressed;
        std::string key;
        std::int64_t emitted;
    };
    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::int64_t>> worst;
    std::int64_t dup_total = 0;
    {
        auto& s = internal::state();
        std::lock_guard g(s.lock);
        for (const auto& [key, e] : s.gate.rows()) {
            if (e.suppressed > 0) rows.push_back({e.suppressed, key, e.emitted});
        }
        worst = s.dup_dropped.rows();
    }
    for (const auto& [text, count] : worst) dup_total += count;
    std::stable_sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (worst.size() > 3) worst.resize(3);

    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.suppressed != b.suppressed) return a.suppressed > b.suppressed;
        return a.key > b.key;
    });

    if (rows.empty() && dup_total == 0) return "no lines were throttled this run";

    // Python slice semantics for the count: a negative top counts from the end.
    const long count = static_cast<long>(rows.size());
    const long shown = top >= 0 ? std::min<long>(top, count) : std::max<long>(0, count + top);
    std::string report;
    for (long i = 0; i < shown; ++i) {
        const Row& r = rows[static_cast<size_t>(i)];
        // A key may carry a name from the game: escaped and cut, it cannot split or colour the line.
        report += fmt::format("{}{} {} kept / {} folded", i ? "; " : "throttled: ",
                              text::bare_name(text::cp_slice(text::decode_utf8_replace(r.key), 0, 120)), r.emitted,
                              r.suppressed);
    }
    if (dup_total > 0) {
        if (!report.empty()) report += " | ";
        std::string list;
        for (size_t i = 0; i < worst.size(); ++i) {
            if (i) list += "; ";
            list += fmt::format("{}x {}", worst[i].second,
                                text::bare_name(text::cp_slice(text::decode_utf8_replace(worst[i].first), 0, 70)));
        }
        report += fmt::format("DUPLICATE LINES COLLAPSED: {} (a doubled emitter? worst: {})", dup_total, list);
    }
    return report;
}

void reset() {
    auto& s = internal::state();
    {
        std::lock_guard g(s.lock);
        s.gate.clear();
        s.dup_dropped.clear();
        s.last_line.reset();
    }
    std::lock_guard g(s.cfg_mu);
    s.cfg_cache.reset();
}

CORVEL_STATE_RESETS("logger", nullptr, reset)

}  // namespace corvel::logger
