// Restarting the screen reader: behind its setting and a minimum gap, first by starting its program
// with "-r", then elevated, then by its own shortcut sent as real key events; and closing the add-on
// dialogs a restarted reader puts in front of the game.
#include <atomic>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "platform/platform.h"
#include "process/process.h"
#include "window/window.h"
#include "process/log_lines.h"
#include "speak/reader_answers.h"
#include "speak/speak.h"

namespace corvel::process {

namespace {

using log_lines::whole;
using log_lines::log_line;
using log_lines::say_on_its_own_thread;

std::atomic<double>& restart_stamp() {
    static std::atomic<double>& t = *new std::atomic<double>(0.0);
    return t;
}

// The running reader's program, as wmic reports it; "" when it does not.
std::string path_from_wmic() {
    platform::CommandResult r;
    try {
        r = platform::get().run_command(
            {"wmic", "process", "where", "name='nvda.exe'", "get", "ExecutablePath", "/value"}, 8.0);
    } catch (const std::exception&) {
        return {};
    }
    if (!r.ran || r.timed_out) return {};
    for (const auto& line : text::split(r.output, "\n")) {
        if (line.find("ExecutablePath=") == std::string::npos) continue;
        const std::string value = text::strip(line.substr(line.find('=') + 1));
        if (!value.empty()) return value;
    }
    return {};
}

struct ReaderSeenState {
    std::mutex m;  // leaf: one pid and one path, read or written whole
    platform::Pid pid = 0;
    std::string path;
};

ReaderSeenState& reader_seen_state() {
    static ReaderSeenState& s = *new ReaderSeenState;
    return s;
}

// The path of a running reader, read through the platform's process listing (newer Windows has no
// wmic); "" when none runs or its path cannot be read.
std::string path_from_process_list() {
    try {
        const auto processes = platform::get().process_list();
        if (!processes) return {};
        for (const auto& p : *processes) {
            if (text::lower(p.image) != NVDA_IMAGE) continue;
            note_reader_running(p.pid);
            const std::string path = last_reader_path();
            if (!path.empty()) return path;
        }
    } catch (const std::exception&) {
        // a listing that fails finds nothing here; the places below are tried
    }
    return {};
}

std::string find_nvda() {
    if (std::string p = path_from_wmic(); !p.empty()) return p;
    if (std::string p = path_from_process_list(); !p.empty()) return p;
    // A reader that died is started again from where it ran (a portable copy, or wherever it lies).
    if (std::string p = last_reader_path(); !p.empty()) return p;
    for (const auto& location : nvda_install_locations()) {
        try {
            if (file_exists_hook()(location)) return location;
        } catch (const std::exception&) {
            // an install location that cannot be tested is not there
        }
    }
    return {};
}

// Control+Alt+N as key events into the operating system's input queue: the reader's shortcut is a
// system-wide hotkey, which never arrives through the game's own key handler.
void send_shortcut() {
    platform::Platform& os = platform::get();
    const int ctrl = keyboard::vk("lctrl"), alt = keyboard::vk("lalt"), n = keyboard::vk("n");
    auto ev = [&](int vk, bool up) {
        platform::KeyInput k;
        k.vk = static_cast<std::uint16_t>(vk);
        k.scan = static_cast<std::uint16_t>(os.map_virtual_key(static_cast<unsigned>(vk), 0));
        k.flags = up ? platform::KEY_INPUT_UP : 0;
        return k;
    };
    const std::vector<platform::KeyInput> events{ev(ctrl, false), ev(alt, false), ev(n, false),
                                                 ev(n, true),     ev(alt, true),  ev(ctrl, true)};
    const unsigned inserted = os.send_input(events);
    if (inserted != events.size())
        throw OSError("SendInput inserted " + std::to_string(inserted) + " of " + std::to_string(events.size()) +
                      " key events");
}

bool elevated_routes(const std::string& exe) {
    try {
        const std::intptr_t result = platform::get().shell_execute("runas", exe, "-r", "", 1);
        if (result > 32) {
            log_line("restarting NVDA (elevated)");
            return true;
        }
        log_line("elevated NVDA restart refused (code " + std::to_string(result) + ")");
    } catch (const std::exception& e) {
        log_line(std::string("elevated NVDA restart failed (") + e.what() + ")");
    }
    try {
        send_shortcut();
        log_line("sent control+alt+n as a fallback");
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("could not send control+alt+n (") + e.what() + ")");
    }
    log_line("cannot restart NVDA: it runs elevated and the bot does not. Please restart NVDA by hand with control+alt+n.",
        {.also_speak = true, .speak_text = "Please restart NVDA with control alt N."});
    return false;
}

}  // namespace

const std::vector<std::string>& nvda_install_locations() {
    static const std::vector<std::string> locations{"C:\\Program Files (x86)\\NVDA\\nvda.exe",
                                                    "C:\\Program Files\\NVDA\\nvda.exe"};
    return locations;
}

void note_reader_running(platform::Pid pid) {
    if (pid == 0) return;
    ReaderSeenState& s = reader_seen_state();
    {
        std::lock_guard g(s.m);
        if (s.pid == pid) return;  // its path is known already
    }
    platform::ImagePath p;
    try {
        p = platform::get().process_image_path(pid);
    } catch (const std::exception&) {
        return;  // the next sighting reads it again
    }
    if (p.status != platform::ImageRead::ok || p.path.empty()) return;
    std::lock_guard g(s.m);
    s.pid = pid;
    s.path = p.path;
}

std::string last_reader_path() {
    ReaderSeenState& s = reader_seen_state();
    std::lock_guard g(s.m);
    return s.path;
}

void forget_reader_path() {
    ReaderSeenState& s = reader_seen_state();
    std::lock_guard g(s.m);
    s.pid = 0;
    s.path.clear();
}

double nvda_restart_at() { return restart_stamp().load(); }
void set_nvda_restart_at(double t) { restart_stamp().store(t); }

double nvda_restart_backoff_remaining() {
    const double at = nvda_restart_at();
    if (at == 0.0) return 0.0;
    const double left = NVDA_RESTART_MIN_GAP - (clock::monotonic() - at);
    return left > 0.0 ? left : 0.0;
}

bool nvda_restart_switched_on() {
    try {
        return config::get_bool("nvda_restart_enabled", false);
    } catch (const std::exception&) {
        return false;
    }
}

bool restart_nvda(bool announce) {
    if (!nvda_restart_switched_on()) {
        log_line("not restarting the screen reader \u2014 the bot hears the game through the in-game agent, not NVDA, so a "
            "restart cannot help a recovery and would only take your reader away");
        return false;
    }
    const double now = clock::monotonic();
    const double at = nvda_restart_at();
    if (at != 0.0 && now - at < NVDA_RESTART_MIN_GAP) {
        log_line("not restarting the screen reader again \u2014 the last restart was " + whole(now - at) +
            "s ago and it needs " + whole(NVDA_RESTART_MIN_GAP) +
            "s to settle; restarting now would only keep it down longer");
        return false;
    }
    set_nvda_restart_at(now);  // every attempt past both gates starts a new gap, launched or not

    const std::string exe = find_nvda();
    if (exe.empty()) {
        log_line("could not locate nvda.exe \u2014 skipping NVDA restart (the login walk may stay blind if NVDA is frozen)");
        return false;
    }
    // Said as the restart begins, never before its decision; a reader whose own latest answer was
    // "not spoken" cannot hear it, and the console line above already holds it. Handed on a thread
    // of its own, never joined: a frozen reader holds that thread, not the restart it needs.
    if (announce && !speak::reader_refused_last()) say_on_its_own_thread(READER_RESTART_LINE_THREAD, READER_RESTART_SPOKEN);
    platform::ProcessStart started;
    try {
        started = platform::get().create_process(exe, {"-r"}, "");
    } catch (const std::exception& e) {
        log_line(std::string("NVDA restart failed (") + e.what() + ")");
        return false;
    }
    if (started.started) {
        log_line("restarting NVDA (its core can freeze on the hung Java game window) so the login walk can see again");
        return true;
    }
    if (started.error == platform::WIN_ERROR_ELEVATION_REQUIRED) return elevated_routes(exe);
    log_line("NVDA restart failed ([WinError " + std::to_string(started.error) + "] " + started.error_text + ")");
    return false;
}

bool clear_nvda_popups() {
    std::vector<std::string> closed;
    try {
        closed = window::close_screen_reader_dialogs();
    } catch (const std::exception&) {
        return false;
    }
    if (closed.empty()) return false;
    log_line("closed the screen reader's '" + text::cp_slice(closed[0], 0, 45) +
        "' dialog \u2014 it had taken the foreground away from the game");
    recovery_pause(0.5);
    return true;
}

CORVEL_STATE_RESETS("process", nullptr, [] {
    forget_reader_path();
    set_nvda_restart_at(0.0);  // the reader's last start, whose back-off would hold a fresh process's first
})

}  // namespace corvel::process
