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
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "platform/platform.h"
#include "process/process.h"
#include "root/root.h"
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

bool any_alive(const std::vector<platform::Pid>& targets) {
    for (platform::Pid pid : targets) {
        try {
            if (window::pid_alive(pid)) return true;
        } catch (const std::exception&) {
            // a target that cannot be checked counts as gone
        }
    }
    return false;
}

bool ended_within_checks(const std::vector<platform::Pid>& targets) {
    for (int i = 0; i < KILL_CHECKS; ++i) {
        wait_hook()(KILL_CHECK_EVERY);
        if (!any_alive(targets)) return true;
    }
    return false;
}

}  // namespace

CORVEL_HOOK(file_exists_hook, bool(const std::string&), [](const std::string& path) {
    return files::exists_noexcept(path);
})
CORVEL_HOOK(wait_hook, void(double), [](double seconds) { interrupt::sleep(seconds); })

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

bool pid_is_game(long long pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
    platform::Platform& os = platform::get();
    const auto p = static_cast<platform::Pid>(pid);
    const auto code = os.process_exit_code(p, PROCESS_QUERY_LIMITED_INFORMATION);
    if (!code || *code != STILL_ACTIVE) return false;
    const platform::ImagePath image = os.process_image_path(p);
    if (image.status == platform::ImageRead::unreadable) return true;  // alive, only its name is hidden
    if (image.status == platform::ImageRead::no_process) return false;
    return text::lower(file_name(image.path)) == text::lower(game_image_name());
}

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

    const auto path = game_exe_path();
    const std::string exe_name = path ? file_name(*path) : std::string(GAME_IMAGE);
    bool killed = false;
    if (!targets.empty()) {
        killed = ended_within_checks(targets);
        if (!killed) {
            log_line("taskkill on pid " + pid_list_text(targets) +
                        " did not end it \u2014 escalating to every " + exe_name);
            run_taskkill({"taskkill", "/IM", exe_name, "/F"});
            killed = ended_within_checks(targets);
        }
    } else {
        run_taskkill({"taskkill", "/IM", exe_name, "/F"});
        try {
            killed = game_window_owner() == 0;  // a window that merely names the game is no game left
        } catch (const std::exception&) {
            killed = false;
        }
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
    wait_hook()(KILL_SETTLE);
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

CORVEL_HOOK(game_process_alive_hook, bool(), [] {
    try {
        if (window::find_game_window() != 0) return true;
    } catch (const std::exception&) {
        // no window known: the remembered process decides
    }
    const platform::Pid pid = game_pid();
    return pid != 0 && pid_is_game(pid);
})

}  // namespace corvel::process
