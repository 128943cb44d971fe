// The program the Windows platform's tests start: one small behaviour per mode, each reported in a
// record file (written whole, then renamed into place) or on its outputs.
//
//   child args <record> <exit code> <arg>...   the arguments it received, each ended by a NUL; exits
//                                              once the file <record>.go exists
//   child sleep                                never returns
//   child tree                                 starts "child sleep", prints that child's pid, never returns
//   child print <out> <err> <exit code>        <out> on standard output, <err> on standard error; exits
//   child window <title> <record>              a window of its own; the record holds its handle
//   child hang <title> <record>                the same window, which then stops answering
//   child dialog <title> <record>              a dialog with "&Close" and "Remind me &later" buttons; the
//                                              record holds the handle, then the label of the one pressed
//   child clipboard <record>                   holds the clipboard open; the record says "held"
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void write_record(const std::wstring& path, const std::string& bytes) {
    const std::wstring part = path + L".part";
    HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) ExitProcess(90);
    DWORD wrote = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(f);
    if (!MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) ExitProcess(91);
}

std::string handle_text(HWND hwnd) { return std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)); }

std::wstring g_record;
std::string g_handle;

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND open_window(const std::wstring& title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvelChildWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300,
                                200, nullptr, nullptr, wc.hInstance, nullptr);
    if (hwnd == nullptr) ExitProcess(92);
    return hwnd;
}

void pump(DWORD for_ms) {
    const DWORD until = GetTickCount() + for_ms;
    MSG m;
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

int pump_until_quit() {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

constexpr int kCloseId = 101;
constexpr int kLaterId = 102;

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        wchar_t label[64] = {};
        GetDlgItemTextW(hwnd, LOWORD(wp), label, 64);
        write_record(g_record, g_handle + "\n" + utf8(label));
        DestroyWindow(hwnd);
        return TRUE;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return FALSE;
}

int dialog(const std::wstring& title) {
    // A standard dialog box (class #32770) made window by window: the dialog manager's own procedure
    // with ours behind it, a line of text and two buttons.
    HINSTANCE self = GetModuleHandleW(nullptr);
    HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME, L"#32770", title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                               60, 60, 320, 160, nullptr, nullptr, self, nullptr);
    if (dlg == nullptr) return 93;
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(dialog_proc));
    CreateWindowExW(0, L"STATIC", L"Your battery is running low.", WS_CHILD | WS_VISIBLE, 10, 10, 280, 20, dlg,
                    nullptr, self, nullptr);
    CreateWindowExW(0, L"BUTTON", L"&Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 60, 120, 30, dlg,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)), self, nullptr);
    CreateWindowExW(0, L"BUTTON", L"Remind me &later", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 150, 60, 140, 30, dlg,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLaterId)), self, nullptr);
    ShowWindow(dlg, SW_SHOW);
    g_handle = handle_text(dlg);
    write_record(g_record, g_handle);
    return pump_until_quit();
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"args" && argc >= 4) {
        std::string record;
        for (int i = 4; i < argc; ++i) record += utf8(argv[i]) + '\0';
        write_record(argv[2], record);
        const std::wstring go = std::wstring(argv[2]) + L".go";
        for (int waited = 0; GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES && waited < 60000; waited += 10)
            Sleep(10);
        return _wtoi(argv[3]);
    }
    if (mode == L"sleep") {
        Sleep(INFINITE);
        return 0;
    }
    if (mode == L"tree") {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 94;
        std::printf("%lu\n", static_cast<unsigned long>(pi.dwProcessId));
        std::fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    if (mode == L"print" && argc >= 5) {
        std::fputs(utf8(argv[2]).c_str(), stdout);
        std::fputs(utf8(argv[3]).c_str(), stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        return _wtoi(argv[4]);
    }
    if ((mode == L"window" || mode == L"hang") && argc >= 4) {
        g_record = argv[3];
        HWND hwnd = open_window(argv[2]);
        SetForegroundWindow(hwnd);
        pump(200);
        write_record(g_record, handle_text(hwnd));
        if (mode == L"hang") Sleep(INFINITE);  // the window stays, and nothing reads its messages again
        return pump_until_quit();
    }
    if (mode == L"dialog" && argc >= 4) {
        g_record = argv[3];
        return dialog(argv[2]);
    }
    if (mode == L"clipboard" && argc >= 3) {
        HWND owner = open_window(L"Clipboard holder");
        if (!OpenClipboard(owner)) return 95;
        write_record(argv[2], "held");
        Sleep(INFINITE);
        return 0;
    }
    return 2;
}
