#pragma once
// What the Windows platform's files share: UTF-8 and UTF-16 as Windows spells them, handles that
// close themselves, and the text of a system error code.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace corvel::platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view units);

inline HWND to_hwnd(Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
inline Hwnd from_hwnd(HWND h) { return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(h)); }

// A kernel handle closed when it goes; null and INVALID_HANDLE_VALUE hold nothing.
struct HandleCloser {
    void operator()(HANDLE h) const noexcept {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The system's message for `code`, without its closing period and line break ("" when it has none).
std::string error_message(DWORD code);

// How many of the `count` units read are whole characters: a high surrogate left last (a buffer
// that cut a pair in two) is not counted.
std::size_t whole_pairs(const wchar_t* units, std::size_t count);

}  // namespace corvel::platform::win
