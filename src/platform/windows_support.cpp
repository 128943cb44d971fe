// The Windows platform's shared pieces.
#include <windows.h>

#include "platform/windows_support.h"

namespace corvel::platform::win {

// wchar_t is a UTF-16 unit on Windows: the platform's own conversions serve, with their rules for
// bad input (an invalid byte or a lone surrogate reads as U+FFFD).
std::wstring wide(std::string_view utf8) {
    const std::u16string units = to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view units) {
    return from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

std::string error_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", n);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'.' || message.back() <= L' ')) message.pop_back();
    return narrow(message);
}

std::size_t whole_pairs(const wchar_t* units, std::size_t count) {
    if (count > 0 && units[count - 1] >= 0xD800 && units[count - 1] < 0xDC00) return count - 1;
    return count;
}

}  // namespace corvel::platform::win
