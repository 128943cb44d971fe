// Windows platform: the desktop's windows (user32).
#include <windows.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "base/errors.h"
#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

namespace {

// An enumeration's callback state. An exception never crosses the system's callback frame: the
// first one stops the walk and is thrown again once the walk has returned.
struct Walk {
    const std::function<bool(Hwnd)>* visit;
    std::exception_ptr failure;
};

BOOL CALLBACK visit_one(HWND hwnd, LPARAM context) {
    auto* walk = reinterpret_cast<Walk*>(context);
    try {
        return (*walk->visit)(win::from_hwnd(hwnd)) ? TRUE : FALSE;
    } catch (...) {
        walk->failure = std::current_exception();
        return FALSE;
    }
}

// A text of at most buffer_chars - 1 units from a reader filling a buffer (GetWindowTextW,
// GetClassNameW). The buffer holds at most `longest` + 1 units, so an absurd size costs no memory; a
// pair the buffer cut in two leaves out its first half.
template <class Read>
std::string read_text(int buffer_chars, std::size_t longest, Read read) {
    if (buffer_chars <= 0) return {};
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(buffer_chars), longest + 1);
    std::vector<wchar_t> buffer(size, L'\0');
    const int n = read(buffer.data(), static_cast<int>(size));
    if (n <= 0) return {};
    const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n), size - 1);
    return win::narrow(std::wstring_view(buffer.data(), win::whole_pairs(buffer.data(), got)));
}

// A title is read whole up to a million units (callers size the buffer by the title's length).
constexpr std::size_t kLongestTitle = 1u << 20;
// Class names are at most 256 characters.
constexpr std::size_t kLongestClassName = 256;

// The caption Windows keeps for a window (InternalGetWindowText), which sends the window no message:
// a window whose thread has stopped answering cannot hold the reader. Read whole up to kLongestTitle
// units, the buffer growing until the caption fits.
std::wstring stored_caption(HWND hwnd) {
    std::vector<wchar_t> buffer(256, L'\0');
    for (;;) {
        const int n = InternalGetWindowText(hwnd, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) return {};
        const auto got = static_cast<std::size_t>(n);
        if (got + 1 < buffer.size() || buffer.size() > kLongestTitle)
            return std::wstring(buffer.data(), win::whole_pairs(buffer.data(), got));
        buffer.assign(std::min(buffer.size() * 4, kLongestTitle + 1), L'\0');
    }
}

// How long a window may take to tell its text's length before its stored caption answers instead.
constexpr UINT kTextLengthWaitMs = 1000;

using IsHungAppWindowFn = BOOL(WINAPI*)(HWND);

IsHungAppWindowFn is_hung_function() {
    static const IsHungAppWindowFn fn = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<IsHungAppWindowFn>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "IsHungAppWindow")))
                      : nullptr;
    }();
    return fn;
}

}  // namespace

void WindowsPlatform::enum_windows(const std::function<bool(Hwnd)>& visit) {
    Walk walk{&visit, nullptr};
    EnumWindows(visit_one, reinterpret_cast<LPARAM>(&walk));
    if (walk.failure) std::rethrow_exception(walk.failure);
}

void WindowsPlatform::enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) {
    if (!IsWindow(win::to_hwnd(parent))) throw OSError("no window " + std::to_string(parent) + " to walk");
    Walk walk{&visit, nullptr};
    EnumChildWindows(win::to_hwnd(parent), visit_one, reinterpret_cast<LPARAM>(&walk));
    if (walk.failure) std::rethrow_exception(walk.failure);
}

bool WindowsPlatform::is_window_visible(Hwnd hwnd) { return IsWindowVisible(win::to_hwnd(hwnd)) != FALSE; }

int WindowsPlatform::window_text_length(Hwnd hwnd) {
    // GetWindowTextLengthW sends WM_GETTEXTLENGTH and waits as long as the window's thread takes, so
    // one hung window anywhere would stop every walk over the desktop's titles. The same message with
    // a time-out that gives up on a hung window at once; then the caption Windows keeps answers.
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(win::to_hwnd(hwnd), WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTextLengthWaitMs,
                            &length) != 0)
        return static_cast<int>(std::min<DWORD_PTR>(length, kLongestTitle));
    return static_cast<int>(stored_caption(win::to_hwnd(hwnd)).size());
}

std::string WindowsPlatform::window_text(Hwnd hwnd, int buffer_chars) {
    return read_text(buffer_chars, kLongestTitle,
                     [&](wchar_t* buf, int size) { return GetWindowTextW(win::to_hwnd(hwnd), buf, size); });
}

std::string WindowsPlatform::class_name(Hwnd hwnd, int buffer_chars) {
    return read_text(buffer_chars, kLongestClassName,
                     [&](wchar_t* buf, int size) { return GetClassNameW(win::to_hwnd(hwnd), buf, size); });
}

Hwnd WindowsPlatform::foreground_window() { return win::from_hwnd(GetForegroundWindow()); }

ForegroundInfo WindowsPlatform::foreground_info() {
    ForegroundInfo front;
    HWND hwnd = GetForegroundWindow();
    if (hwnd == nullptr) return front;
    front.hwnd = win::from_hwnd(hwnd);
    front.title = win::narrow(stored_caption(hwnd));
    front.class_name = class_name(front.hwnd, static_cast<int>(kLongestClassName) + 1);
    return front;
}

Pid WindowsPlatform::window_process_id(Hwnd hwnd) {
    DWORD pid = 0;
    if (GetWindowThreadProcessId(win::to_hwnd(hwnd), &pid) == 0) return 0;
    return pid;
}

void WindowsPlatform::show_window(Hwnd hwnd, int show_command) { ShowWindow(win::to_hwnd(hwnd), show_command); }

bool WindowsPlatform::set_foreground_window(Hwnd hwnd) {
    return SetForegroundWindow(win::to_hwnd(hwnd)) != FALSE;
}

std::optional<bool> WindowsPlatform::is_hung_app_window(Hwnd hwnd) {
    const IsHungAppWindowFn fn = is_hung_function();
    if (fn == nullptr) return std::nullopt;
    return fn(win::to_hwnd(hwnd)) != FALSE;
}

std::optional<std::uintptr_t> WindowsPlatform::send_message_timeout(Hwnd hwnd, unsigned message,
                                                                    std::uintptr_t wparam, std::intptr_t lparam,
                                                                    unsigned flags, unsigned timeout_ms) {
    DWORD_PTR result = 0;
    const LRESULT r = SendMessageTimeoutW(win::to_hwnd(hwnd), message, static_cast<WPARAM>(wparam),
                                          static_cast<LPARAM>(lparam), flags, timeout_ms, &result);
    return static_cast<std::uintptr_t>(r);
}

bool WindowsPlatform::post_message(Hwnd hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    // PostMessageW to no window posts to the calling thread's own queue: never what a caller means.
    if (hwnd == 0) return false;
    return PostMessageW(win::to_hwnd(hwnd), message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)) !=
           FALSE;
}

}  // namespace corvel::platform
