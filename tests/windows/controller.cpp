// A screen reader's controller library of the tests' own: the one documented entry point, which
// records each text it is handed (UTF-8, each ended by a NUL) in the file that
// CORVEL_TEST_CONTROLLER_RECORD names and answers the status CORVEL_TEST_CONTROLLER_STATUS gives (0 when
// unset). Each load records "loaded <its own path>" first, so a test sees which copy was loaded.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void record(const std::string& entry) {
    wchar_t path[1024] = {};
    if (GetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_RECORD", path, 1024) == 0) return;
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string bytes = entry + '\0';
    DWORD wrote = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(f);
}

}  // namespace

extern "C" __declspec(dllexport) unsigned long __stdcall nvdaController_speakText(const wchar_t* text) {
    record(utf8(text));
    wchar_t status[32] = {};
    if (GetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_STATUS", status, 32) == 0) return 0;
    return static_cast<unsigned long>(std::wcstoul(status, nullptr, 10));
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(self, path, MAX_PATH);
        record("loaded " + utf8(path));
    }
    return TRUE;
}
