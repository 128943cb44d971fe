#include "session_log/session_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "base/console.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "root/root.h"
#include "session_log/console_tee.h"
#include "session_log/transcript.h"
#include "version/version.h"

namespace corvel::session_log {

namespace {

using PathPtr = std::shared_ptr<const fs::path>;

// How long end() and the exit routine wait for queued console text (the logger's tail) to reach the
// tee before the footer is written. A console that does not drain in this time loses those lines
// from the file, never the run.
constexpr double kConsoleSettle = 5.0;

struct SessionLogState {
    RLock lock{lock_ranks::session_log};
    // Guarded by lock.
    std::unique_ptr<std::ofstream> fh;  // the transcript's file is the transcript writer's
    std::uint64_t lost_lines = 0;       // lines a failed write (a full disk) could not put in fh
    std::vector<std::shared_ptr<ConsoleTee>> tees;
    // Read without the lock.
    std::atomic<PathPtr> path;
    std::atomic<PathPtr> spath;
    std::atomic<bool> installed{false};
    SingleFlight installing;

    const double imported_at = clock::wall_time();

    std::mutex meta_m;  // guards the fields below; never held while calling out
    std::optional<fs::path> logs_dir;
    std::optional<fs::path> code_file;
    double code_loaded_mtime = 0;
    std::shared_ptr<const TeeInstaller> installer;
};

// Threads may print while the process exits: never destroyed.
SessionLogState& session_log_state() {
    // state kept: a run's files are opened by begin() and closed by end(); the console tees are installed once per process
    static SessionLogState& s = *new SessionLogState;
    return s;
}

std::string two_digit_date_time(const clock::LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string minute_stamp(double wall) {
    clock::LocalTime t = clock::local_time(wall);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

// Text as a text-mode file writes it: every "\n" becomes the platform line end.
void put_text(std::ofstream& f, std::string_view text) {
    if constexpr (detail::kLineEnd == "\n") {
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else {
        size_t from = 0;
        while (from <= text.size()) {
            size_t nl = text.find('\n', from);
            std::string_view piece = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
            f.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (nl == std::string_view::npos) break;
            f.write(detail::kLineEnd.data(), static_cast<std::streamsize>(detail::kLineEnd.size()));
            from = nl + 1;
        }
    }
}

void put_line(std::ofstream& f, std::string_view text) {
    put_text(f, text);
    put_text(f, "\n");
}

void check(std::ofstream& f) {
    if (!f) throw OSError("write failed");
}

std::optional<double> mtime_of(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

std::unique_ptr<std::ofstream> open_append(const fs::path& file) {
    auto f = std::make_unique<std::ofstream>();
    // Unbuffered: a write the disk refuses is gone, not kept in the stream to come out later, once per
    // try, beside the line that says it was lost.
    f->rdbuf()->pubsetbuf(nullptr, 0);
    f->open(file, std::ios::out | std::ios::app | std::ios::binary);
    if (!f->is_open()) return nullptr;
    return f;
}

void close_file(std::unique_ptr<std::ofstream>& f, std::string_view title, std::string_view reason) {
    if (!f) return;
    try {
        if (!*f) f->clear();  // a write that failed earlier does not keep the footer out
        put_text(*f, "\n");
        put_line(*f, fmt::format("----- {} closed {} -----", title, reason));
        f->flush();
        f->close();
    } catch (const std::exception&) {
        // A footer that cannot be written is simply missing: that is the only sign the file gives, and
        // the session-log lock is held, so nothing may be logged.
    }
    f.reset();
}

// Delete a folder tree, going on past whatever cannot be deleted.
void remove_tree_ignoring_errors(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2) && !it->is_symlink(e2)) {
            remove_tree_ignoring_errors(it->path());
        } else {
            fs::remove(it->path(), e2);
        }
    }
    fs::remove(dir, ec);
}

void open_run(SessionLogState& s, const clock::LocalTime& now, std::optional<std::string_view> script_name) {
    const bool named = script_name && !script_name->empty();
    fs::path day;
    try {
        day = detail::logs_dir() / clock::date_text(now);
    } catch (const std::exception&) {
        // No root folder: the run goes on without files, whose absence is the sign (lock held: no log).
        s.path.store(nullptr);
        s.spath.store(nullptr);
        return;
    }
    const std::string base = detail::base_name(now, script_name);
    std::string started = "Session started " + two_digit_date_time(now);
    if (named) started += fmt::format("  |  script: {}", *script_name);

    // Session log.
    try {
        fs::create_directories(day);
        fs::path file = day / (base + ".log");
        auto f = open_append(file);
        if (!f) throw OSError("cannot open session log");
        put_line(*f, "===== corvel =====");
        put_line(*f, started);
        std::string version = version::BOT_VERSION;
        if (version.empty()) version = "unknown";
        put_line(*f, fmt::format("Bot version: {}   |   code: {}", version, detail::code_stamp()));
        put_text(*f, "\n");
        f->flush();
        check(*f);
        s.fh = std::move(f);
        s.lost_lines = 0;
        s.path.store(std::make_shared<const fs::path>(file));
    } catch (const std::exception&) {
        // The run goes on without a session log: its missing file is the sign (lock held: no log).
        s.fh.reset();
        s.path.store(nullptr);
    }

    // Speech transcript.
    try {
        fs::create_directories(day);
        fs::path file = day / (base + ".speech.log");
        if (!detail::open_transcript_locked(file, "===== everything the game said this session =====\n" + started + "\n\n"))
            throw OSError("cannot open speech transcript");
        s.spath.store(std::make_shared<const fs::path>(file));
    } catch (const std::exception&) {
        // The run goes on without a transcript: its missing file is the sign (lock held: no log).
        s.spath.store(nullptr);
    }
}

void install_tees_once(SessionLogState& s) {
    if (s.installed.load()) return;
    SingleFlight::Guard busy(s.installing);
    if (!busy || s.installed.load()) return;
    std::shared_ptr<const TeeInstaller> installer;
    {
        std::lock_guard g(s.meta_m);
        installer = s.installer;
    }
    if (!installer || !*installer) return;
    std::vector<std::shared_ptr<ConsoleTee>> made;
    try {
        made = (*installer)();
    } catch (const std::exception&) {
        quiet_error_here("session", "install the console tees");
        return;  // left uninstalled: the next begin tries again
    }
    if (made.empty()) return;
    std::lock_guard g(s.lock);
    for (auto& t : made) {
        if (t) s.tees.push_back(std::move(t));
    }
    s.installed.store(true);
}

// Lets console text queued before this point (the logger's lines) pass through the tee.
void settle_console() {
    try {
        console::flush(kConsoleSettle);
    } catch (const std::exception&) {
        quiet_error_here("session", "let queued console text through");
    } catch (...) {
        // The run's files must still be closed: an exit request while the console drains is the
        // run ending anyway.
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

std::optional<fs::path> begin(std::optional<std::string_view> script_name) {
    SessionLogState& s = session_log_state();
    // 1. The previous run's repeat tails go to its own file, then the logger starts clean.
    quietly("session", "flush the logger for a new run", [] {
        logger::flush("previous run");
        logger::reset();
    });
    settle_console();
    // 2. Old day folders.
    quietly("session", "prune old day folders",
            [] { detail::prune_old_logs(static_cast<long>(config::get_int("log_keep_days", 30))); });
    {
        std::lock_guard g(s.lock);
        // An unfinished line of the previous run belongs to it (or to nobody), never to the new one.
        try {
            flush_tees();
        } catch (const std::exception&) {
            // a line lost with its file; the session-log lock is held, so nothing is logged
        }
        detail::close_locked("(new run started)");
        open_run(s, clock::local_now(), script_name);
    }
    if (current_speech_path()) detail::start_transcript_flusher();
    // The installer needs the interpreter lock, which must never be awaited while the session-log
    // lock is held (the tee takes that lock with the interpreter lock held), so the tees go in just
    // after it is released.
    install_tees_once(s);
    return current_path();
}

void end() {
    SessionLogState& s = session_log_state();
    detail::close_out_logger();
    settle_console();
    std::lock_guard g(s.lock);
    try {
        flush_tees();
    } catch (const std::exception&) {
        // a line lost with its file; the session-log lock is held, so nothing is logged
    }
    detail::close_locked(two_digit_date_time(clock::local_now()));
}

std::optional<fs::path> current_path() {
    PathPtr p = session_log_state().path.load();
    if (!p) return std::nullopt;
    return *p;
}

std::optional<fs::path> current_speech_path() {
    PathPtr p = session_log_state().spath.load();
    if (!p) return std::nullopt;
    return *p;
}

void speech_line(std::string_view text) {
    try {
        detail::queue_speech_line(text);
    } catch (const std::exception&) {
        quiet_error_here("session", "queue a speech transcript line");
    }
}

void append_kept(std::string& out, std::string_view line) {
    if (line.size() <= KEPT_LINE_BYTES) {
        out.append(line);
        return;
    }
    size_t cut = KEPT_LINE_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.append(line.substr(0, cut));
    fmt::format_to(std::back_inserter(out), " [cut: line was {} bytes]", line.size());
}

CORVEL_HOOK(end_stats_hook, void(), [] {})

void atexit_close() {
    SessionLogState& s = session_log_state();
    try {
        end_stats_hook()();
    } catch (const std::exception&) {
        quiet_error_here("session", "end the run statistics");
    } catch (...) {
        // The exit routine must go on to close the run: an exit request changes nothing this late.
    }
    detail::close_out_logger();
    settle_console();
    std::lock_guard g(s.lock);
    try {
        flush_tees();
    } catch (const std::exception&) {
        // a line lost with its file; the session-log lock is held, so nothing is logged
    }
    detail::close_locked("(process exit)");
}

void set_tee_installer(TeeInstaller installer) {
    SessionLogState& s = session_log_state();
    std::lock_guard g(s.meta_m);
    s.installer = installer ? std::make_shared<const TeeInstaller>(std::move(installer)) : nullptr;
}

bool tees_installed() { return session_log_state().installed.load(); }

void set_code_file(const fs::path& file) {
    SessionLogState& s = session_log_state();
    auto t = mtime_of(file);
    std::lock_guard g(s.meta_m);
    s.code_file = file;
    s.code_loaded_mtime = t.value_or(0.0);
}

// ---------------------------------------------------------------------------------------------------

namespace detail {

std::string sanitize(std::string_view name) {
    std::string out;
    bool in_run = false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (ok) {
            out.push_back(static_cast<char>(c));
            in_run = false;
        } else if (!in_run) {
            // Every byte of a non-ASCII character is >= 0x80, so a whole character falls in one run.
            out.push_back('-');
            in_run = true;
        }
    }
    size_t first = out.find_first_not_of('-');
    if (first == std::string::npos) return {};
    size_t last = out.find_last_not_of('-');
    out = out.substr(first, last - first + 1);
    if (out.size() > 60) out.resize(60);  // ASCII only, so bytes are characters
    return out;
}

std::string base_name(const clock::LocalTime& now, std::optional<std::string_view> script_name) {
    std::string base = fmt::format("{:02}-{:02}-{:02}", now.hour, now.minute, now.second);
    if (script_name && !script_name->empty()) base += "_" + sanitize(*script_name);
    return base;
}

std::string code_stamp(const CodeTimes& t) {
    if (t.newest_loaded == 0) return "unknown";
    const std::string stamp = minute_stamp(t.newest_loaded);
    if (t.newest_on_disk < t.imported_at) return "last changed " + stamp;
    if (t.newest_on_disk > t.newest_loaded + 60) {
        return fmt::format(
            "last changed {}  ***  WARNING: newer code is on disk ({}) but this client has not loaded it — CLOSE "
            "AND REOPEN the bot to pick up changes  ***",
            stamp, minute_stamp(t.newest_on_disk));
    }
    return "last changed " + stamp;
}

std::string code_stamp() {
    SessionLogState& s = session_log_state();
    CodeTimes t;
    t.imported_at = s.imported_at;
    std::optional<fs::path> file;
    {
        std::lock_guard g(s.meta_m);
        file = s.code_file;
        t.newest_loaded = s.code_loaded_mtime;
    }
    if (file) t.newest_on_disk = mtime_of(*file).value_or(0.0);
    return code_stamp(t);
}

void prune_old_logs(const fs::path& dir, long keep_days, const clock::LocalTime& today) {
    using namespace std::chrono;
    if (keep_days <= 0) return;
    try {
        const sys_days day = year_month_day{year{today.year}, month{static_cast<unsigned>(today.month)},
                                            std::chrono::day{static_cast<unsigned>(today.day)}};
        const sys_days first = year_month_day{year{1}, January, std::chrono::day{1}};
        // A cutoff before the first representable date: the date arithmetic would fail, and nothing goes.
        if (keep_days > (day - first).count()) return;
        const year_month_day cut{day - days{keep_days}};
        const std::string cutoff = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(cut.year()),
                                               static_cast<unsigned>(cut.month()), static_cast<unsigned>(cut.day()));
        std::vector<fs::directory_entry> entries;
        for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
        for (const auto& e : entries) {
            std::error_code ec;
            if (!e.is_directory(ec)) continue;
            const std::string name = e.path().filename().string();
            if (text::cp_length(name) != 10 || text::cp_slice(name, 4, 5) != "-") continue;
            if (!(name < cutoff)) continue;
            if (e.is_symlink(ec)) {
                continue;  // a linked folder is somebody else's; its contents are not ours to delete
            }
            remove_tree_ignoring_errors(e.path());
        }
    } catch (const std::exception&) {
        // No "logs" folder, or it cannot be listed: nothing to prune, which is no fault.
    }
}

void prune_old_logs(long keep_days) { prune_old_logs(logs_dir(), keep_days, clock::local_now()); }

fs::path logs_dir() {
    SessionLogState& s = session_log_state();
    {
        std::lock_guard g(s.meta_m);
        if (s.logs_dir) return *s.logs_dir;
    }
    fs::path dir = root::bot_root() / "logs";
    std::lock_guard g(s.meta_m);
    if (!s.logs_dir) s.logs_dir = dir;
    return *s.logs_dir;
}

void set_logs_dir_for_tests(const fs::path& dir) {
    SessionLogState& s = session_log_state();
    std::lock_guard g(s.meta_m);
    s.logs_dir = dir;
}

RLock& lock() { return session_log_state().lock; }

const std::vector<std::shared_ptr<ConsoleTee>>& tees_locked() { return session_log_state().tees; }

void close_locked(std::string_view reason) {
    SessionLogState& s = session_log_state();
    close_file(s.fh, "session log", reason);
    close_transcript_locked(reason);
    s.path.store(nullptr);
    s.spath.store(nullptr);
}

void close_out_logger() {
    if (!session_open()) return;
    quietly("session", "write the logger's tail", [] {
        logger::flush("session end");
        logger::log("logger", logger::summary());
    });
}

bool session_open() { return static_cast<bool>(session_log_state().path.load()); }

bool append_session_line(std::string_view line) {
    SessionLogState& s = session_log_state();
    std::lock_guard g(s.lock);
    if (!s.fh) return false;
    // A failed write (a full disk) leaves the stream failed for good unless it is cleared: each line
    // tries again, and the first that gets through is preceded by a line that says what is missing.
    std::ofstream& f = *s.fh;
    try {
        if (!f) f.clear();
        // One write: the gap's line goes out with the first line that gets through, or not at all.
        std::string out;
        if (s.lost_lines > 0)
            out = fmt::format("\n----- {} line(s) of this session log were lost: writing to the disk failed -----\n",
                              s.lost_lines);  // the leading end closes a line the failure cut short
        out.append(line).push_back('\n');
        put_text(f, out);
        f.flush();
        if (!f) throw OSError("write failed");
        s.lost_lines = 0;
    } catch (const std::exception&) {
        ++s.lost_lines;
        f.clear();
        return false;  // the caller learns it; logging here would come back through the tee under the lock
    }
    return true;
}

void set_disk_full_for_tests(bool full) {
    SessionLogState& s = session_log_state();
    std::lock_guard g(s.lock);
    if (!s.fh) return;
    std::ostream& out = *s.fh;
    if (full) {
        out.rdbuf(nullptr);  // every write fails, as on a full disk
        return;
    }
    const std::ios::iostate state = out.rdstate();
    out.rdbuf(s.fh->rdbuf());  // the file again, its stream as failed as the last write left it
    out.setstate(state);
}

}  // namespace detail

}  // namespace corvel::session_log
