// The game client's executable: which process is the game, where its program lives, launching it
// and killing it. Windows reuses process ids, so a remembered id counts only while its process lives
// and still carries the game's image name; and a client that survives both kills is reported, never
// relaunched on top of.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/files.h"
#include "base/interrupt.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "platform/platform.h"
#include "process/process.h"
#include "root/root.h"
#include "shared_state/abort_pump.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

using log_lines::log_line;

struct ExeState {
    std::mutex m;  // leaf: guards the one text value for a single read or write
    std::optional<std::string> exe_path;
    std::atomic<platform::Pid> pid{0};
    std::atomic<double> last_kill_at{0.0};
};

ExeState& exe_state() {
    static ExeState& s = *new ExeState;  // never destroyed: watchdog threads ask during exit
    return s;
}

std::string file_name(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string folder_of(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string pid_list_text(const std::vector<platform::Pid>& pids) {
    std::string out = "[";
    for (std::size_t i = 0; i < pids.size(); ++i) out += (i ? ", " : "") + std::to_string(pids[i]);
    return out + "]";
}

void run_taskkill(const std::vector<std::string>& argv) {
    try {
        (void)platform::get().run_command(argv, 30.0);  // output discarded, status ignored
    } catch (const std::exception&) {
        // a taskkill that cannot run leaves the target alive, which the check after it finds out
    }
}

// The window that carries the game's title, with its owner; {0, 0} when there is none.
std::pair<platform::Hwnd, platform::Pid> titled_window() {
    try {
        const platform::Hwnd hwnd = window::find_game_window();
        if (hwnd == 0) return {0, 0};
        return {hwnd, window::window_pid(hwnd)};
    } catch (const std::exception&) {
        return {0, 0};
    }
}

// The owner of the titled window, when that owner is the game (a browser tab that names the game
// is not): 0 otherwise.
platform::Pid game_window_owner() {
    auto [hwnd, pid] = titled_window();
    if (hwnd == 0 || pid == 0) return 0;
    return pid_is_game(pid) ? pid : 0;
}

// The targets as one look: yes while one still runs, no once every one is seen gone.
Seen any_alive(const std::vector<platform::Pid>& targets) {
    bool doubt = false;
    for (platform::Pid pid : targets) {
        const Seen seen = process_seen(pid);
        if (seen == Seen::yes) return Seen::yes;
        doubt = doubt || seen == Seen::cannot_tell;
    }
    return doubt ? Seen::cannot_tell : Seen::no;
}

bool ended_within_checks(const std::vector<platform::Pid>& targets) {
    for (int i = 0; i < KILL_CHECKS; ++i) {
        recovery_pause(KILL_CHECK_EVERY);
        if (any_alive(targets) == Seen::no) return true;
    }
    return false;
}

// With no target found: gone only when the desktop shows no game window and every process that was
// the game is seen gone. A window query that fails tells nothing.
bool no_game_left(const std::vector<platform::Pid>& swept) {
    try {
        const platform::Hwnd hwnd = window::find_game_window();
        if (hwnd != 0 && game_process_seen(window::window_pid(hwnd)) != Seen::no) return false;
    } catch (const std::exception&) {
        return false;
    }
    return any_alive(swept) == Seen::no;
}

bool same_path(std::string_view a, std::string_view b) {
    std::string x = text::lower(a), y = text::lower(b);
    std::replace(x.begin(), x.end(), '/', '\\');
    std::replace(y.begin(), y.end(), '/', '\\');
    return x == y;
}

}  // namespace

CORVEL_HOOK(file_exists_hook, bool(const std::string&), [](const std::string& path) {
    return files::exists_noexcept(path);
})
CORVEL_HOOK(wait_hook, void(double), [](double seconds) {
    // A boot or a reader's settle lasts up to minutes: the stop is seen within a slice of it.
    for (double left = seconds; left > 0; left -= interrupt::SLICE) {
        interrupt::sleep(std::min(left, interrupt::SLICE));
        shared_state::abort_test();
    }
})

void recovery_pause(double seconds) {
    shared_state::abort_test();
    wait_hook()(seconds);
    shared_state::abort_test();
}

std::optional<std::string> game_exe_path() {
    std::lock_guard g(exe_state().m);
    return exe_state().exe_path;
}

void set_game_exe_path(std::optional<std::string> path) {
    std::lock_guard g(exe_state().m);
    exe_state().exe_path = std::move(path);
}

platform::Pid game_pid() { return exe_state().pid.load(); }
void set_game_pid(platform::Pid pid) { exe_state().pid.store(pid); }
double last_kill_at() { return exe_state().last_kill_at.load(); }
void set_last_kill_at(double t) { exe_state().last_kill_at.store(t); }

std::string game_image_name() {
    const auto path = game_exe_path();
    return path ? file_name(*path) : std::string(GAME_IMAGE);
}

Seen process_seen(long long pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return Seen::no;
    const auto p = static_cast<platform::Pid>(pid);
    try {
        platform::Platform& os = platform::get();
        if (const auto code = os.process_exit_code(p, PROCESS_QUERY_LIMITED_INFORMATION))
            return *code == STILL_ACTIVE ? Seen::yes : Seen::no;
        // Not opened: gone only when the system says there is no such process.
        return os.process_image_path(p).status == platform::ImageRead::no_process ? Seen::no : Seen::cannot_tell;
    } catch (const std::exception&) {
        return Seen::cannot_tell;
    }
}

Seen game_process_seen(long long pid) {
    const Seen running = process_seen(pid);
    if (running != Seen::yes) return running;
    platform::ImagePath image;
    try {
        image = platform::get().process_image_path(static_cast<platform::Pid>(pid));
    } catch (const std::exception&) {
        return Seen::cannot_tell;
    }
    if (image.status == platform::ImageRead::unreadable) return Seen::yes;  // alive, only its name is hidden
    if (image.status == platform::ImageRead::no_process) return Seen::no;
    return text::lower(file_name(image.path)) == text::lower(game_image_name()) ? Seen::yes : Seen::no;
}

bool pid_is_game(long long pid) { return game_process_seen(pid) == Seen::yes; }

std::string exe_path_of_pid(long long pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return {};
    try {
        const platform::ImagePath image = platform::get().process_image_path(static_cast<platform::Pid>(pid));
        return image.status == platform::ImageRead::ok ? image.path : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::string learn_game_exe_path() {
    if (auto known = game_exe_path(); known && file_exists_hook()(*known)) return *known;
    platform::Pid pid = titled_window().second;
    if (pid == 0) pid = game_pid();
    const std::string path = exe_path_of_pid(pid);
    if (path.empty() || !file_exists_hook()(path)) return {};
    // Whatever owns a window that names the game is not the game: only the game's own program is kept.
    if (text::lower(file_name(path)) != text::lower(game_image_name())) return {};
    set_game_exe_path(path);
    log_line("learned the game's location from the running client: " + path);
    return path;
}

std::optional<std::string> resolve_game_exe_path(const std::optional<std::string>& exe_path) {
    if (exe_path && !exe_path->empty()) {
        set_game_exe_path(*exe_path);
    } else if (!game_exe_path()) {
        const std::string configured = config::get("game_exe", "");
        if (!configured.empty()) {
            set_game_exe_path(configured);
        } else {
            const auto root = root::bot_root();
            for (const auto& candidate : {root.parent_path() / GAME_IMAGE, root / GAME_IMAGE,
                                          root.parent_path() / GAME_FOLDER / GAME_IMAGE}) {
                bool exists = false;
                try {
                    exists = file_exists_hook()(candidate.string());
                } catch (const std::exception&) {
                    // a candidate whose test fails is skipped
                }
                if (exists) {
                    set_game_exe_path(candidate.string());
                    break;
                }
            }
        }
    }
    if (!game_exe_path()) {
        try {
            (void)learn_game_exe_path();
        } catch (const std::exception&) {
            // relaunching stays enabled; a later kill tries to learn the path again
        }
    }
    return game_exe_path();
}

bool start_game(const std::optional<std::string>& exe_path) {
    const std::optional<std::string> path = exe_path && !exe_path->empty() ? exe_path : game_exe_path();
    if (!path || path->empty()) {
        console::print("[process] start_game: no exe path configured.");
        return false;
    }
    platform::ProcessStart started;
    try {
        started = platform::get().create_process(*path, {}, folder_of(*path));
    } catch (const std::exception& e) {
        console::print(std::string("[process] Failed to launch game: ") + e.what());
        return false;
    }
    if (!started.started) {
        console::print("[process] Failed to launch game: [WinError " + std::to_string(started.error) + "] " +
                       started.error_text);
        return false;
    }
    set_game_pid(started.pid);
    console::print("[process] Launched: " + *path);
    return true;
}

std::optional<std::vector<platform::Pid>> own_game_clients() {
    std::optional<std::vector<platform::ProcessEntry>> running;
    try {
        running = platform::get().process_list();
    } catch (const std::exception&) {
        running.reset();  // no list: only the pids already known are killed
    }
    if (!running) return std::nullopt;
    std::vector<platform::Pid> out;
    const std::string image = text::lower(game_image_name());
    const auto path = game_exe_path();
    const platform::Pid window_owner = game_window_owner();
    for (const platform::ProcessEntry& e : *running) {
        if (text::lower(e.image) != image) continue;
        const bool known = e.pid == window_owner || (path && same_path(exe_path_of_pid(e.pid), *path));
        if (known && std::find(out.begin(), out.end(), e.pid) == out.end()) out.push_back(e.pid);
    }
    return out;
}

bool kill_game() {
    try {
        (void)learn_game_exe_path();
    } catch (const std::exception&) {
        // the kill goes ahead; the relaunch may lack a path
    }
    std::vector<platform::Pid> targets;
    if (const platform::Pid owner = game_window_owner()) targets.push_back(owner);
    const platform::Pid remembered = game_pid();
    if (remembered != 0 && std::find(targets.begin(), targets.end(), remembered) == targets.end() &&
        pid_is_game(remembered))
        targets.push_back(remembered);

    for (platform::Pid pid : targets) run_taskkill({"taskkill", "/PID", std::to_string(pid), "/F", "/T"});

    // The by-name kill reaches only this run's game (the targets and its other clients), one pid at a
    // time: another copy of the game the user runs is no target.
    auto kill_own_clients = [&targets] {
        auto own = own_game_clients();
        std::vector<platform::Pid> all = targets;
        for (platform::Pid pid : own.value_or(std::vector<platform::Pid>{}))
            if (std::find(all.begin(), all.end(), pid) == all.end()) all.push_back(pid);
        for (platform::Pid pid : all) run_taskkill({"taskkill", "/PID", std::to_string(pid), "/F"});
        return own;
    };
    bool killed = false;
    if (!targets.empty()) {
        killed = ended_within_checks(targets);
        if (!killed) {
            log_line("taskkill on pid " + pid_list_text(targets) +
                        " did not end it \u2014 escalating to every " + game_image_name());
            (void)kill_own_clients();
            killed = ended_within_checks(targets);
        }
    } else if (auto swept = kill_own_clients()) {
        if (remembered != 0 && process_seen(remembered) == Seen::cannot_tell) swept->push_back(remembered);
        killed = swept->empty() ? no_game_left(*swept) : ended_within_checks(*swept) && no_game_left(*swept);
    } else {
        killed = false;  // no process list: whether a client of ours still runs cannot be told
    }
    if (!killed)
        log_line("COULD NOT KILL THE GAME \u2014 it is still running after both a targeted and a by-name "
                    "taskkill. Relaunching on top of it would only add a second client, so the recovery stops "
                    "here. Please close the game by hand.",
                    {.also_speak = true, .speak_text = "I could not close the frozen game. Please close it by hand."});

    set_game_pid(0);
    set_last_kill_at(clock::monotonic());
    try {
        agentlink::note_game_killed();
    } catch (const std::exception&) {
        // the link of a dead client drops by itself at its next request
    }
    recovery_pause(KILL_SETTLE);
    try {
        const auto closed = window::close_hung_app_dialogs();
        if (!closed.empty()) {
            std::string titles = closed[0];
            if (closed.size() > 1) titles += ", " + closed[1];
            log_line("closed Windows' not-responding dialog (" + titles + ") \u2014 it was covering the game window");
        }
    } catch (const std::exception&) {
        // a dialog left open is closed by the next recovery's focus step
    }
    return killed;
}

bool kill_cooldown_active() {
    double cooldown = 300.0;
    try {
        cooldown = config::get_float("freeze_kill_cooldown_sec", 300.0);
    } catch (const std::exception&) {
        cooldown = 300.0;
    }
    if (cooldown <= 0.0) return false;
    const double at = last_kill_at();
    if (at <= 0.0) return false;
    return clock::monotonic() - at < cooldown;
}

bool game_window_or_process_alive() {
    try {
        if (window::find_game_window() != 0) return true;
    } catch (const std::exception&) {
        // no window known: the remembered process decides
    }
    const platform::Pid pid = game_pid();
    return pid != 0 && game_process_seen(pid) != Seen::no;  // one that cannot be checked may still run
}

// The game's program and process, learned for the process, and the last kill's time.
CORVEL_STATE_RESETS("process", nullptr, [] {
    set_game_exe_path(std::nullopt);
    set_game_pid(0);
    set_last_kill_at(0.0);
})

}  // namespace corvel::process
