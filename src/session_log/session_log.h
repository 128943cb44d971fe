#pragma once
// One session log and one speech transcript per run, in a folder per day under "logs":
//
//   logs/2026-09-01/14-03-22_farm.log          everything the run wrote to the console, time-stamped
//   logs/2026-09-01/14-03-22_farm.speech.log   everything the game said during the run
//
// A run is bracketed from outside (the desktop client, the launcher): begin() before the farm script
// starts, end() when it finishes. The exit routine closes a run that was never ended.
//
//   session_log::begin("farm");
//   ...                                        // console lines reach the file through the console tee
//   session_log::speech_line("Ellen says: hello");
//   session_log::end();
//
// Lock order: the session-log lock is innermost. The console tee takes it inside every console write,
// so nothing here logs, prints or waits for the interpreter lock while holding it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/hook.h"
#include "base/sync.h"

namespace corvel::session_log {

namespace fs = std::filesystem;

class ConsoleTee;

// Closes the previous run if still open, prunes old day folders, opens a fresh session log and
// transcript and, until that has succeeded once, installs the console tees. Returns the path of the
// new session log, or nullopt when it could not be opened. Never fails because of the file system.
// Call it without holding the interpreter lock: it waits for queued console text to be delivered.
std::optional<fs::path> begin(std::optional<std::string_view> script_name = std::nullopt);

// Writes the logger's tail into the session log, drains the tees and closes both files with the
// closing time as reason. Harmless when nothing is open. Same interpreter-lock rule as begin.
void end();

// Paths of the open run's files; read without the session-log lock.
std::optional<fs::path> current_path();
std::optional<fs::path> current_speech_path();

// Appends one utterance (already stripped, never empty) to the transcript; nothing when none is
// open. Never fails. Lines are written in rounds a fraction of a second apart and whatever is left
// at the end of the run, before its footer.
void speech_line(std::string_view text);

// What the transcript and the speech history keep of one line: a line of at most KEPT_LINE_BYTES
// whole, a longer one as its first KEPT_LINE_BYTES (cut at a character boundary) and a mark that
// tells its full size, so a line of megabytes leaves a short trace instead of holding its storage for
// the rest of the run. Whoever handles the line still gets all of it.
inline constexpr std::size_t KEPT_LINE_BYTES = 4096;
// Appends the kept form of `line` to `out`: "<head> [cut: line was <n> bytes]" for a long line.
void append_kept(std::string& out, std::string_view line);

// The exit routine: stops the run statistics, writes the logger's tail and closes an unfinished run
// with "(process exit)". After a normal end() it finds nothing to do.
void atexit_close();

// What the exit routine calls to end the run statistics (so an unfinished run still gets its final
// line). The statistics install it when they load. Fallback: nothing, no statistics to end.
Hook<void()>& end_stats_hook();

// Builds the console tees around the host's output streams and puts them in place; returns them
// (standard output first), or an empty list when that failed, so the next begin tries again.
// Called by begin without the session-log lock, at most once at a time.
using TeeInstaller = std::function<std::vector<std::shared_ptr<ConsoleTee>>()>;
void set_tee_installer(TeeInstaller installer);
bool tees_installed();

// The file whose modification time stamps the running code: the loaded extension module. Its time is
// taken now, as the time of the code this process runs; the file's later times count as code on disk.
void set_code_file(const fs::path& file);

namespace detail {

// Platform text line end: what a text-mode file writes for "\n".
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Cleaned script name for a file name: runs of characters other than ASCII letters, digits, ".", "_"
// and "-" become one "-", "-" is stripped from both ends, at most 60 characters are kept.
std::string sanitize(std::string_view name);

// "<HH-MM-SS>[_<cleaned script>]" for a run starting at `now`.
std::string base_name(const clock::LocalTime& now, std::optional<std::string_view> script_name);

struct CodeTimes {
    double newest_loaded = 0;   // modification time of the code loaded into the process (0 = unknown)
    double newest_on_disk = 0;  // newest modification time of that code on disk now
    double imported_at = 0;     // when the module was loaded
};
std::string code_stamp(const CodeTimes& times);
// The stamp of this process: the code file given to set_code_file (unknown without one).
std::string code_stamp();

// Deletes day folders (named "YYYY-MM-DD": 10 characters, "-" fifth) that sort before today minus
// keep_days. keep_days <= 0 deletes nothing. Errors are ignored.
void prune_old_logs(const fs::path& logs_dir, long keep_days, const clock::LocalTime& today);
void prune_old_logs(long keep_days = 30);

// The folder "logs" of the root folder, fixed at first use; tests point it elsewhere.
fs::path logs_dir();
void set_logs_dir_for_tests(const fs::path& dir);

// The session-log lock (re-entrant, innermost).
RLock& lock();
// Writes the footers with `reason` and closes both files; the caller holds lock().
void close_locked(std::string_view reason = {});
// The logger's pending tails and throttling summary, through the console; nothing when no session
// log is open. Call without lock().
void close_out_logger();

// The installed tees, standard output first; the caller holds lock().
const std::vector<std::shared_ptr<ConsoleTee>>& tees_locked();

// Whether a session log is open (unlocked test).
bool session_open();
// Writes one finished line plus the line end into the session log; nothing when none is open.
// Takes lock(). Returns whether it was written.
bool append_session_line(std::string_view line);
// Tests: every write to the open session log fails while `full`, as on a full disk; false gives
// the file back with its stream as the failed writes left it.
void set_disk_full_for_tests(bool full);

}  // namespace detail

}  // namespace corvel::session_log
