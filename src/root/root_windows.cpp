// The module (DLL, Python extension or program) that holds an address, as Windows' loader knows it;
// its file name in UTF-16, so a folder name in any language survives.
#include "root/root.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace corvel::root {

std::optional<fs::path> binary_folder_of(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module))
        return std::nullopt;
    // The name's length is not known beforehand: a cut name fills the buffer, which then grows.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::nullopt;
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        if (name.size() >= 32768) return std::nullopt;  // longer than any Windows path
        name.resize(name.size() * 2);
    }
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::path(name), ec);
    if (ec) file = fs::absolute(fs::path(name), ec);
    if (ec) return std::nullopt;
    return file.parent_path();
}

}  // namespace corvel::root
