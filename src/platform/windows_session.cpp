// Windows platform: the session-lock witnesses (wtsapi32, user32) and the power calls (kernel32).
#include <windows.h>

#include <algorithm>

#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

namespace {

// wtsapi32's two functions, bound once; absent on a system without terminal services.
using QuerySessionFn = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
using FreeMemoryFn = void(WINAPI*)(void*);

struct SessionApi {
    QuerySessionFn query = nullptr;
    FreeMemoryFn free = nullptr;
};

template <class Fn>
Fn bound(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const SessionApi& session_api() {
    static const SessionApi api = [] {
        SessionApi a;
        // From the system folder only: a wtsapi32.dll beside the program or in the working folder is
        // never the one loaded.
        HMODULE module = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return a;  // kept loaded for the life of the process
        a.query = bound<QuerySessionFn>(module, "WTSQuerySessionInformationW");
        a.free = bound<FreeMemoryFn>(module, "WTSFreeMemory");
        if (a.query == nullptr || a.free == nullptr) a = SessionApi{};
        return a;
    }();
    return api;
}

constexpr HANDLE kThisServer = nullptr;       // WTS_CURRENT_SERVER_HANDLE
constexpr DWORD kThisSession = 0xFFFFFFFFu;   // WTS_CURRENT_SESSION
constexpr int kSessionInfoEx = 25;            // WTSSessionInfoEx
constexpr std::size_t kSessionBytesKept = 32;

// The input desktop, closed on every path.
struct DesktopCloser {
    void operator()(HDESK desk) const noexcept { CloseDesktop(desk); }
};
using UniqueDesktop = std::unique_ptr<std::remove_pointer_t<HDESK>, DesktopCloser>;

}  // namespace

SessionInfo WindowsPlatform::session_info() {
    SessionInfo s;
    const SessionApi& api = session_api();
    if (api.query == nullptr) return s;
    s.bound = true;
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    s.ok = api.query(kThisServer, kThisSession, kSessionInfoEx, &buffer, &bytes) != FALSE;
    s.has_buffer = buffer != nullptr;
    s.bytes = bytes;
    if (buffer != nullptr) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(buffer);
        s.data.assign(at, at + std::min<std::size_t>(bytes, kSessionBytesKept));
        api.free(buffer);
    }
    return s;
}

InputDesktop WindowsPlatform::input_desktop() {
    InputDesktop d;
    UniqueDesktop desk(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
    if (!desk) return d;
    d.opened = true;
    wchar_t name[256] = {};
    DWORD needed = 0;
    if (GetUserObjectInformationW(desk.get(), UOI_NAME, name, sizeof name, &needed) == FALSE) return d;
    name[255] = L'\0';
    d.name = win::narrow(name);
    return d;
}

std::optional<PowerStatus> WindowsPlatform::power_status() {
    SYSTEM_POWER_STATUS sps{};
    if (GetSystemPowerStatus(&sps) == FALSE) return std::nullopt;
    PowerStatus p;
    p.ac_line_status = sps.ACLineStatus;
    p.battery_flag = sps.BatteryFlag;
    p.battery_life_percent = sps.BatteryLifePercent;
    // The fourth byte: SystemStatusFlag (older headers name it Reserved1).
    p.system_status_flag = reinterpret_cast<const std::uint8_t*>(&sps)[3];
    p.battery_life_time = sps.BatteryLifeTime;
    p.battery_full_life_time = sps.BatteryFullLifeTime;
    return p;
}

std::uint32_t WindowsPlatform::set_thread_execution_state(std::uint32_t flags) {
    return SetThreadExecutionState(static_cast<EXECUTION_STATE>(flags));
}

}  // namespace corvel::platform
