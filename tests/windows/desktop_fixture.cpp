#include "desktop_fixture.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace corvel::wintest {

std::wstring wide(const std::string& utf8) {
    const std::u16string units = platform::to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(const std::wstring& units) {
    return platform::from_utf16(std::u16string(units.begin(), units.end()));
}

// ---- the game window ------------------------------------------------------------------------------

namespace {
constexpr UINT kRunOnThread = WM_APP + 40;
constexpr UINT kStopAnswering = WM_APP + 41;
}  // namespace

GameWindow::GameWindow(const std::string& title, const std::string& class_name) {
    thread_ = std::thread([this, t = wide(title), c = wide(class_name)] { run(t, c); });
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return ready_; });
}

GameWindow::~GameWindow() {
    answer_again();
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
}

void GameWindow::run(std::wstring title, std::wstring class_name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name.c_str();
    RegisterClassW(&wc);  // a second window of the class finds it registered
    HWND hwnd = CreateWindowExW(0, class_name.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                400, 300, nullptr, nullptr, wc.hInstance, this);
    {
        std::lock_guard lock(mu_);
        hwnd_ = hwnd;
        thread_id_ = GetCurrentThreadId();
        ready_ = true;
    }
    changed_.notify_all();
    if (hwnd == nullptr) return;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

LRESULT CALLBACK GameWindow::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<GameWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
            if (self != nullptr) {
                {
                    std::lock_guard lock(self->mu_);
                    self->messages_.push_back({msg, wparam, lparam, std::chrono::steady_clock::now()});
                }
                self->changed_.notify_all();
            }
            return 0;  // nothing else acts on them (no system menu opens for Alt)
        case kRunOnThread:
            (*reinterpret_cast<std::function<void()>*>(lparam))();
            return 0;
        case kStopAnswering:
            if (self != nullptr) {
                std::unique_lock lock(self->mu_);
                self->changed_.wait(lock, [self] { return self->answering_; });
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

bool GameWindow::bring_to_front() {
    on_window_thread([this] {
        SetForegroundWindow(hwnd_);
        SetActiveWindow(hwnd_);
        SetFocus(hwnd_);
    });
    return eventually([this] { return GetForegroundWindow() == hwnd_; }, 5.0);
}

std::vector<Message> GameWindow::messages() const {
    std::lock_guard lock(mu_);
    return messages_;
}

void GameWindow::forget_messages() {
    std::lock_guard lock(mu_);
    messages_.clear();
}

bool GameWindow::wait_for(const std::function<bool(const std::vector<Message>&)>& enough, double seconds) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return enough(messages_); });
}

void GameWindow::stop_answering() {
    {
        std::lock_guard lock(mu_);
        answering_ = false;
    }
    PostMessageW(hwnd_, kStopAnswering, 0, 0);
}

void GameWindow::answer_again() {
    {
        std::lock_guard lock(mu_);
        answering_ = true;
    }
    changed_.notify_all();
}

void GameWindow::on_window_thread(const std::function<void()>& fn) {
    std::function<void()> call = fn;
    SendMessageW(hwnd_, kRunOnThread, 0, reinterpret_cast<LPARAM>(&call));
}

std::vector<Message> only(const std::vector<Message>& all, std::initializer_list<UINT> kinds) {
    std::vector<Message> out;
    for (const Message& m : all)
        for (UINT k : kinds)
            if (m.msg == k) out.push_back(m);
    return out;
}

// ---- folders and the child program -----------------------------------------------------------------

ScratchFolder::ScratchFolder() {
    static std::atomic<int> n{0};
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = fs::path(temp) / ("corvel-wintest-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(GetTickCount64()) + "-" + std::to_string(++n));
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path program_folder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

fs::path child_program() { return program_folder() / "corvel_windows_child.exe"; }
fs::path controller_library() { return program_folder() / "corvel_test_controller.dll"; }

std::optional<std::string> wait_for_record(const fs::path& file, double seconds) {
    std::optional<std::string> bytes;
    eventually(
        [&] {
            std::ifstream in(file, std::ios::binary);
            if (!in) return false;
            std::ostringstream all;
            all << in.rdbuf();
            bytes = all.str();
            return true;
        },
        seconds);
    return bytes;
}

platform::Hwnd record_handle(const std::string& record) {
    return static_cast<platform::Hwnd>(std::stoull(record.substr(0, record.find('\n'))));
}

ChildProcess::ChildProcess(const std::vector<std::wstring>& args) {
    std::wstring line = L"\"" + child_program().wstring() + L"\"";
    for (const auto& a : args) line += L" \"" + a + L"\"";  // the tests' own arguments hold no quotes
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(child_program().wstring().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &si, &pi))
        throw std::runtime_error("the child program did not start");
    AssignProcessToJobObject(job_, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
}

ChildProcess::~ChildProcess() {
    TerminateJobObject(job_, 1);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
    CloseHandle(job_);
}

bool running(platform::Pid pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr) return false;
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return alive;
}

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace corvel::wintest
