// Closing the windows that take the foreground and keep it: the screen reader's add-on dialogs,
// Windows' nag prompts (postponed by their own button where they have one) and not-responding dialogs.
// Messages are posted, never sent: a closer never waits for the window it acts on.
#include <algorithm>
#include <exception>

#include "base/text.h"
#include "window/window.h"

namespace corvel::window {

namespace {

bool has(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

bool any_nag_in(std::string_view lowered) {
    for (const std::string& n : nags())
        if (has(lowered, n)) return true;
    return false;
}

bool nag_class(std::string_view cls) { return cls == "#32770" || cls.empty() || cls == "Windows.UI.Core.CoreWindow"; }

void post_close(Hwnd hwnd) { platform::get().post_message(hwnd, WM_CLOSE, 0, 0); }

}  // namespace

const std::vector<std::string>& nags() {
    static const auto& n = *new std::vector<std::string>{
        "battery",
        "bater\u00eda",
        "bateria",
        "batterie",
        "low on memory",
        "poca memoria",
        "we've got an update for you",
        "update for you",
        "we'll restart",
        "restart to finish",
        "restart your pc",
        "finish installing",
        "update and restart",
        "tenemos una actualizaci\u00f3n",
        "reiniciaremos",
        "temos uma atualiza\u00e7\u00e3o",
        "vamos reiniciar",
        "\u0644\u062f\u064a\u0646\u0627 \u062a\u062d\u062f\u064a\u062b",
        "\u0633\u0646\u0639\u064a\u062f \u0627\u0644\u062a\u0634\u063a\u064a\u0644",
    };
    return n;
}

const std::vector<std::string>& dismiss_buttons() {
    static const auto& b = *new std::vector<std::string>{
        "another time",
        "remind me later",
        "not now",
        "later",
        "snooze",
        "m\u00e1s tarde",
        "ahora no",
        "mais tarde",
        "agora n\u00e3o",
        "plus tard",
        "sp\u00e4ter",
        "\u0644\u0627\u062d\u0642\u0627",
        "\u0644\u0627\u062d\u0642\u064b\u0627",
        "\u0644\u064a\u0633 \u0627\u0644\u0622\u0646",
        "close",
        "cerrar",
        "fechar",
        "dismiss",
    };
    return b;
}

std::optional<int> dismiss_rank(std::string_view label) {
    const std::string clean = text::lower(text::strip(text::replace_all(label, "&", "")));
    const auto& buttons = dismiss_buttons();
    for (std::size_t rank = 0; rank < buttons.size(); ++rank)
        if (clean.starts_with(buttons[rank])) return static_cast<int>(rank);
    return std::nullopt;
}

std::vector<std::string> close_screen_reader_dialogs() {
    std::vector<std::string> closed;
    for (const ListedWindow& w : enum_windows()) {
        const std::string t = text::lower(w.title);
        const bool english = has(t, "add-on") && (has(t, "update") || has(t, "store"));
        const bool spanish = has(t, "complemento") && has(t, "actualiza");
        if (!english && !spanish) continue;
        try {
            post_close(w.hwnd);
            closed.push_back(w.title);
        } catch (const std::exception&) {
            // a window that vanished meanwhile only skips that window; closers write no log lines
        }
    }
    return closed;
}

std::vector<std::string> close_system_nag_dialogs() {
    std::vector<std::string> dismissed;
    for (const ListedWindow& w : enum_windows()) {
        try {
            // The dialog text is read only when the title names nothing: prompts often say it inside.
            if (!any_nag_in(text::lower(w.title)) && !any_nag_in(text::lower(dialog_text(w.hwnd)))) continue;
            if (!nag_class(window_class(w.hwnd))) continue;
        } catch (const std::exception&) {
            // an unreadable window is skipped; the closers write no log lines
            continue;
        }
        try {
            // A plain close of an update prompt makes Windows ask again shortly: its postpone button first.
            if (!click_dismiss_button(w.hwnd)) post_close(w.hwnd);
            dismissed.push_back(w.title.empty() ? dialog_text(w.hwnd, 60) : w.title);
        } catch (const std::exception&) {
            // a window that vanished meanwhile only skips that window; closers write no log lines
        }
    }
    return dismissed;
}

bool click_dismiss_button(Hwnd hwnd) {
    platform::Platform& os = platform::get();
    std::vector<std::pair<int, Hwnd>> hits;
    try {
        os.enum_child_windows(hwnd, [&](Hwnd child) {
            try {
                if (text::lower(window_class(child)) != "button") return true;
                const int n = os.window_text_length(child);
                if (n <= 0 || n >= 128) return true;
                if (auto rank = dismiss_rank(os.window_text(child, n + 1))) hits.emplace_back(*rank, child);
            } catch (const std::exception&) {
                // one unreadable button does not end the walk
            }
            return true;
        });
    } catch (const std::exception&) {
        // a walk that fails finds no button: the answer is false
        return false;
    }
    if (hits.empty()) return false;
    std::sort(hits.begin(), hits.end());
    os.post_message(hits.front().second, BM_CLICK, 0, 0);
    return true;
}

std::vector<std::string> close_hung_app_dialogs() {
    std::vector<std::string> closed;
    for (const ListedWindow& w : enum_windows()) {
        try {
            if (!text::lower(text::strip(w.title)).ends_with(".exe")) continue;
            if (window_class(w.hwnd) != "#32770") continue;
            post_close(w.hwnd);
            closed.push_back(w.title);
        } catch (const std::exception&) {
            // a window that vanished meanwhile only skips that window; closers write no log lines
        }
    }
    return closed;
}

}  // namespace corvel::window
