// Finding, focusing and judging the game's window, and the two readers of another program's windows.
#include <exception>

#include "base/errors.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "window/window.h"

namespace corvel::window {

namespace {

// Ctrl-C ends focus_game's retries within a slice.
void sleep_for(double seconds) { interrupt::sleep(seconds); }

std::vector<std::string> hints_for(const Hint& title_hint) {
    if (title_hint && !title_hint->empty()) return {text::lower(*title_hint)};
    return {GAME_TITLE_HINTS.begin(), GAME_TITLE_HINTS.end()};
}

bool matches(std::string_view title, const std::vector<std::string>& hints) {
    const std::string low = text::lower(title);
    // The system's own windows (console, desktop client) may carry the game's name: never the game.
    if (low.find("bot") != std::string::npos) return false;
    for (const std::string& h : hints)
        if (low.find(h) != std::string::npos) return true;
    return false;
}

// A hung window's title as Windows rewrites it, or the one of its ghost.
bool ghost_title(std::string_view title) {
    const std::string low = text::lower(title);
    return low.find("not responding") != std::string::npos || low.find("no responde") != std::string::npos;
}

}  // namespace

bool title_matches(std::string_view title, const Hint& title_hint) { return matches(title, hints_for(title_hint)); }

std::vector<ListedWindow> enum_windows() {
    platform::Platform& os = platform::get();
    std::vector<ListedWindow> out;
    os.enum_windows([&](Hwnd h) {
        if (!os.is_window_visible(h)) return true;
        const int n = os.window_text_length(h);
        if (n > 0) out.push_back({h, os.window_text(h, n + 1)});
        return true;
    });
    return out;
}

bool is_ghost(Hwnd hwnd, std::string_view title) {
    if (ghost_title(title)) return true;
    try {
        return window_class(hwnd) == "Ghost";
    } catch (const std::exception&) {
        // an unreadable class is "not a ghost", the answer itself
        return false;
    }
}

Hwnd find_game_window(const Hint& title_hint) {
    const auto hints = hints_for(title_hint);
    Hwnd ghost = 0;
    for (const ListedWindow& w : enum_windows()) {
        if (!matches(w.title, hints)) continue;
        if (!is_ghost(w.hwnd, w.title)) return w.hwnd;
        if (ghost == 0) ghost = w.hwnd;  // a hung client must still be found by the freeze check and the kill
    }
    return ghost;
}

bool is_game_focused(const Hint& title_hint) {
    // One question for the window in front, its title and class: the pump asks this ten times a second.
    const platform::ForegroundInfo front = platform::get().foreground_info();
    const Hwnd fg = front.hwnd;
    if (fg == 0) return false;
    if (matches(front.title, hints_for(title_hint)))
        return !(ghost_title(front.title) || front.class_name == "Ghost");
    // The game's own dialogs are separate top-level windows with other or no titles: same process.
    const Hwnd game = find_game_window(title_hint);
    if (game == 0) return false;
    const Pid game_pid = window_pid(game);
    if (game_pid == 0) return false;
    return window_pid(fg) == game_pid;
}

namespace {
bool focus_the_game(const Hint& title_hint, int retries, double retry_delay) {
    platform::Platform& os = platform::get();
    for (int look = 0; look < retries; ++look) {
        const Hwnd hwnd = find_game_window(title_hint);
        if (hwnd != 0) {
            // Windows often refuses a foreground change; two nudges, then the caller decides.
            for (double pause : {0.05, 0.1}) {
                os.show_window(hwnd, SW_RESTORE);
                os.set_foreground_window(hwnd);
                sleep_for(pause);
                if (is_game_focused(title_hint)) return true;
            }
            return false;
        }
        sleep_for(retry_delay);
    }
    return false;
}
}  // namespace

CORVEL_HOOK(focus_game_hook, bool(const Hint&, int, double), &focus_the_game)

bool is_game_running(const Hint& title_hint) { return find_game_window(title_hint) != 0; }

CORVEL_HOOK(game_process_alive_hook, bool(), [] { return is_game_running(); })

Hwnd get_game_hwnd(const Hint& title_hint) {
    const Hwnd h = find_game_window(title_hint);
    if (h == 0) throw RuntimeError("Game window not found. Make sure Vellmark is running.");
    return h;
}

std::optional<bool> is_game_hung(const Hint& title_hint, int timeout_ms) {
    const Hwnd hwnd = find_game_window(title_hint);
    if (hwnd == 0) return std::nullopt;
    platform::Platform& os = platform::get();
    try {
        // A ghost outlives its dead process and always reads as hung: a gone client is not a frozen one.
        if (!pid_alive(window_pid(hwnd))) return std::nullopt;
    } catch (const std::exception&) {
        // the owner check is one witness of three: the next one is asked
    }
    try {
        if (auto hung = os.is_hung_app_window(hwnd)) return *hung;
    } catch (const std::exception&) {
        // a hung-window query that breaks leaves the message probe to decide
    }
    try {
        auto r = os.send_message_timeout(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                         static_cast<unsigned>(timeout_ms < 0 ? 0 : timeout_ms));
        if (!r) return std::nullopt;
        return *r == 0;
    } catch (const std::exception&) {
        // an unanswered probe is "cannot tell"; callers log what they conclude
        return std::nullopt;
    }
}

Pid window_pid(Hwnd hwnd) { return platform::get().window_process_id(hwnd); }

bool pid_alive(long long pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
    auto code = platform::get().process_exit_code(static_cast<Pid>(pid), PROCESS_QUERY_LIMITED_INFORMATION);
    return code && *code == STILL_ACTIVE;
}

std::string describe_foreground() {
    try {
        platform::Platform& os = platform::get();
        const Hwnd hwnd = os.foreground_window();
        if (hwnd == 0) return "nothing owns the foreground \u2014 that usually means a lock screen or another secure desktop";
        const Pid pid = window_pid(hwnd);
        std::string name;
        try {
            name = os.process_image_name(pid);
        } catch (const std::exception&) {
            // an unreadable image name: the description names the pid instead
        }
        const std::string said = text::join(text::split_ws(dialog_text(hwnd, 160)), " ");
        std::string cls = window_class(hwnd);
        return (name.empty() ? "pid " + std::to_string(pid) : name) + " (class=" + (cls.empty() ? "?" : cls) +
               ") saying " + text::repr(text::cp_slice(said, 0, 120));
    } catch (const std::exception& e) {
        return std::string("could not identify the foreground window (") + e.what() + ")";
    }
}

// ---- readers ---------------------------------------------------------------------------------------

std::string window_class(Hwnd hwnd) {
    try {
        return platform::get().class_name(hwnd, 256);
    } catch (const std::exception&) {
        // an unreadable class is the empty name, the answer itself
        return {};
    }
}

std::string dialog_text(Hwnd hwnd, int limit) {
    platform::Platform& os = platform::get();
    std::vector<std::string> parts;
    std::size_t joined = 0;  // code points of the parts joined by single spaces
    auto add = [&](std::string t) {
        joined += text::cp_length(t) + (parts.empty() ? 0 : 1);
        parts.push_back(std::move(t));
    };
    try {
        std::string title = os.window_text(hwnd, 512);
        if (!title.empty()) add(std::move(title));
    } catch (const std::exception&) {
        // an unreadable title adds no part; the window's texts still follow
    }
    const std::size_t cap = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    try {
        os.enum_child_windows(hwnd, [&](Hwnd child) {
            try {
                const int n = os.window_text_length(child);
                if (n > 0 && n < 512) {
                    std::string t = os.window_text(child, n + 1);
                    if (!t.empty()) add(std::move(t));
                }
            } catch (const std::exception&) {
                // one unreadable child adds no part; the walk goes on
            }
            return joined < cap;  // text-rich dialogs end the walk early
        });
    } catch (const std::exception&) {
        // a failed walk keeps the parts gathered so far
    }
    return text::cp_slice(text::join(parts, " "), 0, limit);
}

}  // namespace corvel::window
