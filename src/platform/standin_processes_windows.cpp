// This machine's own processes for the stand-in platform on Windows: the Windows platform's calls.
// The world's desktop address is not carried to a program here (no environment of its own), so the
// process list is every process of the machine.
#include <windows.h>

#include "platform/standin.h"
#include "platform/windows_platform.h"

namespace corvel::platform::local {

namespace {

WindowsPlatform& machine() {
    // state kept: the system's own calls, nothing of their own
    static WindowsPlatform& os = *new WindowsPlatform;
    return os;
}

}  // namespace

std::string file_name(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// CreateProcessW looks a bare name up itself (the Windows platform's rule).
std::string resolve_program(const std::string& name) { return name; }

ProcessStart spawn(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& /*extra_env*/) {
    return machine().create_process(path, args, cwd);
}

std::optional<std::uint32_t> exit_code(Pid pid) {
    return machine().process_exit_code(pid, PROCESS_QUERY_LIMITED_INFORMATION);
}

ImagePath image_path(Pid pid) { return machine().process_image_path(pid); }

std::string desktop_address(const std::pair<std::string, int>& endpoint) {
    return endpoint.first + ":" + std::to_string(endpoint.second);
}

// No program here carries the address (see above): none is known to be a world's own.
std::optional<std::string> desktop_of(Pid /*pid*/) { return std::nullopt; }

std::vector<ProcessEntry> list(const std::string& /*desktop*/) {
    return machine().process_list().value_or(std::vector<ProcessEntry>{});
}

bool owned_by_me(Pid pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (h == nullptr) return false;
    CloseHandle(h);
    return true;
}

bool kill(Pid pid, bool tree) {
    if (tree) return machine().run_command({"taskkill", "/PID", std::to_string(pid), "/F", "/T"}, 30.0).exit_code == 0;
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (h == nullptr) return false;
    const bool ended = TerminateProcess(h, 1) != FALSE;
    CloseHandle(h);
    return ended;
}

}  // namespace corvel::platform::local
