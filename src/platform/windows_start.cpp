// Windows platform: starting programs (kernel32, shell32) and running commands to their end.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

namespace {

bool is_file(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool absolute_folder(std::wstring_view dir) {
    return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
           (dir.size() >= 2 && dir[0] == L'\\' && dir[1] == L'\\');
}

// The program a name stands for: a name with a folder as given; a bare name in the first folder of
// PATH that has it, with ".exe" added when it has no extension. Only absolute PATH entries count,
// so a program planted in the working folder is never the one found. "" when none has it.
std::wstring find_program(const std::string& name) {
    if (name.empty()) return {};
    const std::wstring program = win::wide(name);
    if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
    const std::wstring file = program.find(L'.') == std::wstring::npos ? program + L".exe" : program;
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return {};
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(start, end - start);
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        if (absolute_folder(dir)) {
            const std::wstring candidate = dir + (dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + file;
            if (is_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::wstring command_line_of(const std::wstring& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{win::narrow(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return win::wide(command_line(argv));
}

// "[WinError <code>] <message>", as the callers log a failure to start.
std::string start_error(DWORD code) { return "[WinError " + std::to_string(code) + "] " + win::error_message(code); }

// Whether console output is UTF-16 (little-endian): a byte-order mark, or (wmic writes none) an
// even count whose every second byte is 0 for the most part, as text of Latin letters in UTF-16 is.
std::size_t utf16_start(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return 2;
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::string::npos;
    std::size_t zeros = 0;
    for (std::size_t i = 1; i < bytes.size(); i += 2) zeros += bytes[i] == '\0';
    return zeros * 4 >= bytes.size() ? 0 : std::string::npos;  // half of the high bytes or more
}

// Console programs write the OEM code page, or UTF-16.
std::string console_text(const std::string& bytes) {
    if (bytes.empty()) return {};
    if (const std::size_t start = utf16_start(bytes); start != std::string::npos) {
        std::wstring units((bytes.size() - start) / 2, L'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[start + 2 * i]) |
                                            (static_cast<unsigned char>(bytes[start + 1 + 2 * i]) << 8));
        return win::narrow(units);
    }
    const int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return bytes;
    std::wstring units(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), units.data(), n);
    return win::narrow(units);
}

// One pipe read to its end (every writer gone) on a thread of its own.
class PipeReader {
public:
    explicit PipeReader(win::UniqueHandle pipe) : pipe_(std::move(pipe)), thread_([this] { run(); }) {}
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Whether the pipe has ended by `deadline`.
    bool ended_by(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mu_);
        return cv_.wait_until(lock, deadline, [this] { return ended_; });
    }
    std::string take() {
        if (thread_.joinable()) thread_.join();
        return std::move(bytes_);
    }

private:
    void run() {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(pipe_.get(), chunk, sizeof chunk, &got, nullptr) != FALSE && got > 0)
            bytes_.append(chunk, got);
        std::lock_guard lock(mu_);
        ended_ = true;
        cv_.notify_all();
    }

    win::UniqueHandle pipe_;
    std::string bytes_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool ended_ = false;
    std::thread thread_;  // last: it starts once everything above is in place
};

// A pipe whose writing end the child inherits and whose reading end stays here.
bool make_pipe(win::UniqueHandle& read_end, win::UniqueHandle& write_end) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (CreatePipe(&r, &w, &sa, 0) == FALSE) return false;
    read_end.reset(r);
    write_end.reset(w);
    return SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// The list of the only handles a child inherits, so that a command run on another thread at the
// same moment never holds this one's pipes open (nor this child theirs).
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || InitializeProcThreadAttributeList(list, 1, 0, &size) == FALSE) return;
        initialized_ = true;
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE)
            list_ = list;
    }
    ~InheritOnly() {
        if (initialized_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    // nullptr when the system refused the list: the child then inherits every inheritable handle.
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialized_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job that ends every process in it when it is closed: nothing a command started outlives it.
win::UniqueHandle make_job() {
    win::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

constexpr UINT kEndedByTimeOut = 1;  // the exit code a command ended at its time-out reports

}  // namespace

ProcessStart WindowsPlatform::create_process(const std::string& exe, const std::vector<std::string>& args,
                                             const std::string& cwd) {
    ProcessStart r;
    const std::wstring program = find_program(exe);
    if (program.empty()) {
        r.error = ERROR_FILE_NOT_FOUND;
        r.error_text = win::error_message(r.error);
        return r;
    }
    std::wstring line = command_line_of(program, args);
    const std::wstring folder = win::wide(cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                       CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi) == FALSE) {
        r.error = GetLastError();
        r.error_text = win::error_message(r.error);
        return r;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.started = true;
    r.pid = pi.dwProcessId;
    return r;
}

std::intptr_t WindowsPlatform::shell_execute(const std::string& verb, const std::string& file,
                                             const std::string& params, const std::string& directory, int show) {
    const std::wstring w_verb = win::wide(verb), w_file = win::wide(file), w_params = win::wide(params),
                       w_dir = win::wide(directory);
    // A verb may be carried out by a shell extension, which wants a COM apartment on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE result = ShellExecuteW(nullptr, w_verb.empty() ? nullptr : w_verb.c_str(), w_file.c_str(),
                                     w_params.empty() ? nullptr : w_params.c_str(),
                                     w_dir.empty() ? nullptr : w_dir.c_str(), show);
    if (SUCCEEDED(com)) CoUninitialize();
    return reinterpret_cast<std::intptr_t>(result);
}

CommandResult WindowsPlatform::run_command(const std::vector<std::string>& argv, double timeout) {
    CommandResult r;
    const std::wstring program = argv.empty() ? std::wstring() : find_program(argv[0]);
    if (program.empty()) {
        r.error = start_error(ERROR_FILE_NOT_FOUND);
        return r;
    }
    win::UniqueHandle out_read, out_write, err_read, err_write;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    win::UniqueHandle nothing_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                             OPEN_EXISTING, 0, nullptr));
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write) || nothing_in.get() == INVALID_HANDLE_VALUE) {
        r.error = start_error(GetLastError());
        return r;
    }
    InheritOnly inherit({nothing_in.get(), out_write.get(), err_write.get()});
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = inherit.list() != nullptr ? sizeof si : sizeof si.StartupInfo;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nothing_in.get();
    si.StartupInfo.hStdOutput = out_write.get();
    si.StartupInfo.hStdError = err_write.get();
    si.lpAttributeList = inherit.list();
    const win::UniqueHandle job = make_job();
    std::wstring line = command_line_of(program, {argv.begin() + 1, argv.end()});
    PROCESS_INFORMATION pi{};
    const DWORD how = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (inherit.list() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, how, nullptr, nullptr,
                       &si.StartupInfo, &pi) == FALSE) {
        r.error = start_error(GetLastError());
        return r;
    }
    const win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // In the job before it runs a single instruction, so everything it starts is in the job too.
    const bool in_job = job && AssignProcessToJobObject(job.get(), process.get()) != FALSE;
    ResumeThread(thread.get());
    r.ran = true;
    // The child holds the writing ends now; ours would keep the pipes from ever ending.
    out_write.reset();
    err_write.reset();
    nothing_in.reset();
    PipeReader out(std::move(out_read)), err(std::move(err_read));

    const bool bounded = timeout > 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(bounded ? static_cast<long long>(timeout * 1000.0) : 0);
    const DWORD wait_ms = bounded ? static_cast<DWORD>(std::min(timeout * 1000.0, 4.0e9)) : INFINITE;
    auto end_tree = [&] {
        if (in_job)
            TerminateJobObject(job.get(), kEndedByTimeOut);
        else
            TerminateProcess(process.get(), kEndedByTimeOut);
    };
    if (WaitForSingleObject(process.get(), wait_ms) == WAIT_TIMEOUT) {
        r.timed_out = true;
        end_tree();
        WaitForSingleObject(process.get(), INFINITE);
    } else {
        DWORD code = 0;
        if (GetExitCodeProcess(process.get(), &code) != FALSE) r.exit_code = static_cast<int>(code);
        // What the command started may still hold its outputs open: it gets the rest of the time.
        if (bounded && !(out.ended_by(deadline) && err.ended_by(deadline))) {
            r.timed_out = true;
            end_tree();
        }
    }
    r.output = console_text(out.take()) + console_text(err.take());
    return r;
}

}  // namespace corvel::platform
