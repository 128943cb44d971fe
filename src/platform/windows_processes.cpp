// Windows platform: questions about processes (kernel32, the Toolhelp process walk).
#include <windows.h>

#include <tlhelp32.h>

#include <vector>

#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

namespace {

// The longest path QueryFullProcessImageNameW can answer with, in units.
constexpr DWORD kLongestPath = 32768;

std::string file_part(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::optional<std::uint32_t> WindowsPlatform::process_exit_code(Pid pid, std::uint32_t access) {
    if (pid == 0) return std::nullopt;
    win::UniqueHandle process(OpenProcess(access, FALSE, pid));
    if (!process) return std::nullopt;
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code) == FALSE) return std::nullopt;
    return code;
}

std::string WindowsPlatform::process_image_name(Pid pid) {
    const ImagePath p = process_image_path(pid);
    return p.status == ImageRead::ok ? file_part(p.path) : std::string();
}

ImagePath WindowsPlatform::process_image_path(Pid pid) {
    if (pid == 0) return {};
    win::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        // No such process is an invalid parameter; anything else (access denied) is a process there.
        return GetLastError() == ERROR_INVALID_PARAMETER ? ImagePath{} : ImagePath{ImageRead::unreadable, ""};
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code) != FALSE && code != STILL_ACTIVE) return {};  // it has ended
    std::vector<wchar_t> path(kLongestPath, L'\0');
    DWORD size = kLongestPath;
    if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &size) == FALSE || size == 0)
        return {ImageRead::unreadable, ""};
    return {ImageRead::ok, win::narrow(std::wstring_view(path.data(), size))};
}

std::optional<std::vector<ProcessEntry>> WindowsPlatform::process_list() {
    win::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::vector<ProcessEntry> out;
    if (Process32FirstW(snapshot.get(), &entry) == FALSE) {
        if (GetLastError() == ERROR_NO_MORE_FILES) return out;
        return std::nullopt;
    }
    do {
        // Pid 0 is the idle process: no program, and 0 means "unknown" here.
        if (entry.th32ProcessID != 0) {
            entry.szExeFile[MAX_PATH - 1] = L'\0';
            out.push_back({entry.th32ProcessID, file_part(win::narrow(entry.szExeFile))});
        }
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snapshot.get(), &entry) != FALSE);
    return out;
}

}  // namespace corvel::platform
