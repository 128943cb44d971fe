// Windows platform: the clipboard and the global memory it takes (user32, kernel32).
#include <windows.h>

#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

namespace {

HGLOBAL to_block(std::uintptr_t block) { return reinterpret_cast<HGLOBAL>(block); }

// The clipboard opened for one read, closed again on every path.
class OpenedClipboard {
public:
    OpenedClipboard() : open_(OpenClipboard(nullptr) != FALSE) {}
    ~OpenedClipboard() {
        if (open_) CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    bool open() const { return open_; }

private:
    bool open_;
};

// A global block locked for one read, unlocked again on every path.
class LockedBlock {
public:
    explicit LockedBlock(HANDLE block) : block_(block), at_(GlobalLock(block)) {}
    ~LockedBlock() {
        if (at_ != nullptr) GlobalUnlock(block_);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    const void* at() const { return at_; }

private:
    HANDLE block_;
    void* at_;
};

}  // namespace

std::uintptr_t WindowsPlatform::global_alloc(unsigned flags, std::size_t bytes) {
    return reinterpret_cast<std::uintptr_t>(GlobalAlloc(flags, bytes));
}

void* WindowsPlatform::global_lock(std::uintptr_t block) {
    if (block == 0) return nullptr;
    return GlobalLock(to_block(block));
}

bool WindowsPlatform::global_unlock(std::uintptr_t block) {
    if (block == 0) return false;
    // GlobalUnlock answers 0 both for "now unlocked" and for a failure; only the error code tells.
    SetLastError(NO_ERROR);
    if (GlobalUnlock(to_block(block)) != FALSE) return true;
    return GetLastError() == NO_ERROR;
}

void WindowsPlatform::global_free(std::uintptr_t block) {
    if (block != 0) GlobalFree(to_block(block));
}

bool WindowsPlatform::open_clipboard(Hwnd owner) { return OpenClipboard(win::to_hwnd(owner)) != FALSE; }

bool WindowsPlatform::empty_clipboard() { return EmptyClipboard() != FALSE; }

bool WindowsPlatform::set_clipboard_data(unsigned format, std::uintptr_t block) {
    return SetClipboardData(format, reinterpret_cast<HANDLE>(block)) != nullptr;
}

bool WindowsPlatform::close_clipboard() { return CloseClipboard() != FALSE; }

std::optional<std::string> WindowsPlatform::clipboard_text() {
    OpenedClipboard clipboard;
    if (!clipboard.open()) return std::nullopt;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return std::nullopt;
    LockedBlock locked(data);
    if (locked.at() == nullptr) return std::nullopt;
    // The text ends at its NUL, or at the block's end when a program left the NUL out.
    const auto* units = static_cast<const wchar_t*>(locked.at());
    const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
    std::size_t n = 0;
    while (n < capacity && units[n] != L'\0') ++n;
    return win::narrow(std::wstring_view(units, n));
}

}  // namespace corvel::platform
