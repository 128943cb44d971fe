#pragma once
// The one door to the operating system's desktop services: windows, keyboard input, the clipboard,
// the session-lock witnesses, the power status, screen-reader speech, sounds, starting programs and
// process queries. Nothing outside src/platform/ talks to the operating system for these.
//
//   auto& os = platform::get();
//   for (auto hwnd : platform::top_level_windows(os)) ...
//   if (os.send_input({{13, scan, 0}}) != 1) warn();
//
// Each call mirrors one Windows function (named in its comment) with the arguments the system calls
// it with, so a Windows implementation is one more file set behind this class. Texts are UTF-8;
// lengths and buffer sizes count UTF-16 units, as Windows does. A handle is an unsigned integer of
// pointer width (0: none); a process id is 32 bits (0: unknown).
//
// Implementations are called from many threads at once and must not throw for an answer Windows gives
// (a missing window is 0, "" or false); they may throw an ordinary error when the service itself
// breaks, and callers treat that as the failure of that one step.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::platform {

using Hwnd = std::uint64_t;
using Pid = std::uint32_t;

// Key-event flags of KEYBDINPUT.dwFlags (KEYEVENTF_EXTENDEDKEY, _KEYUP, _UNICODE), named apart from
// windows.h's macros so a file may include both.
inline constexpr std::uint32_t KEY_INPUT_EXTENDED = 0x1;
inline constexpr std::uint32_t KEY_INPUT_UP = 0x2;
inline constexpr std::uint32_t KEY_INPUT_UNICODE = 0x4;

// One keyboard INPUT record: type INPUT_KEYBOARD, time 0, dwExtraInfo null. A Windows implementation
// passes sizeof(INPUT) (40 bytes on 64-bit Windows) with every SendInput call.
struct KeyInput {
    std::uint16_t vk = 0;     // wVk (0 for a Unicode event)
    std::uint16_t scan = 0;   // wScan (the UTF-16 unit for a Unicode event)
    std::uint32_t flags = 0;  // dwFlags
    bool operator==(const KeyInput&) const = default;
};

// SYSTEM_POWER_STATUS, in its documented field order.
struct PowerStatus {
    std::uint8_t ac_line_status = 255;        // 0 battery, 1 mains, 255 unknown
    std::uint8_t battery_flag = 128;
    std::uint8_t battery_life_percent = 255;  // 0..100, 255 unknown
    std::uint8_t system_status_flag = 0;
    std::uint32_t battery_life_time = 0xFFFFFFFFu;
    std::uint32_t battery_full_life_time = 0xFFFFFFFFu;
};

// WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionInfoEx, ...).
// The layer releases the buffer (WTSFreeMemory) itself on every path before it answers.
struct SessionInfo {
    bool bound = false;      // wtsapi32 and both functions could be bound
    bool ok = false;         // the call reported success
    bool has_buffer = false; // a non-null buffer pointer came back
    std::uint32_t bytes = 0; // the byte count Windows reported
    std::vector<std::uint8_t> data;  // the first min(bytes, 32) bytes of the buffer
};

// OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS) and GetUserObjectInformationW(UOI_NAME) with a
// 256-character buffer; the layer closes the desktop handle (CloseDesktop) on every path.
struct InputDesktop {
    bool opened = false;              // a handle came back
    std::optional<std::string> name;  // nullopt: the name query failed
};

// The window in front with its title and class: what the focus check reads ten times a second.
struct ForegroundInfo {
    Hwnd hwnd = 0;           // GetForegroundWindow; 0: none, and then title and class are empty
    std::string title;       // the whole title
    std::string class_name;  // GetClassNameW with a 256-character buffer; "" when unreadable
    bool operator==(const ForegroundInfo&) const = default;
};

// What CreateProcessW answered.
struct ProcessStart {
    bool started = false;
    Pid pid = 0;              // the new process (0 when it has none)
    std::uint32_t error = 0;  // GetLastError when not started (740: the program needs elevation)
    std::string error_text;   // FormatMessage of `error`
};

// ShellExecuteW results of 32 or less are errors; these are the ones the system names (SE_ERR_FNF,
// SE_ERR_ACCESSDENIED), then the GetLastError codes it tells apart (ERROR_FILE_NOT_FOUND,
// ERROR_DIRECTORY, ERROR_ELEVATION_REQUIRED), all named apart from windows.h's macros.
inline constexpr std::intptr_t SHELL_ERR_FILE_NOT_FOUND = 2;
inline constexpr std::intptr_t SHELL_ERR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t WIN_ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t WIN_ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t WIN_ERROR_ELEVATION_REQUIRED = 740;

// A command run to its end with its output captured.
struct CommandResult {
    bool ran = false;        // false: the program could not be started (`error` says why)
    bool timed_out = false;  // killed at its time-out (`output` holds what came before)
    int exit_code = -1;
    std::string output;      // standard output, then standard error
    std::string error;       // why it did not run
};

// QueryFullProcessImageNameW told apart: a live process whose name cannot be read is not "no process".
enum class ImageRead { ok, unreadable, no_process };
struct ImagePath {
    ImageRead status = ImageRead::no_process;
    std::string path;  // ok: the full path
};

struct ProcessEntry {
    Pid pid = 0;
    std::string image;  // the executable's file name; "" when unreadable
    bool operator==(const ProcessEntry&) const = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    // ---- windows (user32) ----------------------------------------------------------------------
    // EnumWindows: visits the top-level windows in Windows' order until the callback answers false.
    virtual void enum_windows(const std::function<bool(Hwnd)>& visit) = 0;
    // EnumChildWindows: visits every window below `parent` (children, their children, ...) until the
    // callback answers false. Throws when the walk itself fails.
    virtual void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) = 0;
    virtual bool is_window_visible(Hwnd hwnd) = 0;                  // IsWindowVisible
    // GetWindowTextLengthW; never held by a window that does not answer (on Windows WM_GETTEXTLENGTH
    // with a time-out, then the caption Windows keeps for the window).
    virtual int window_text_length(Hwnd hwnd) = 0;
    // GetWindowTextW with a buffer of `buffer_chars`: at most buffer_chars - 1 units of the text.
    virtual std::string window_text(Hwnd hwnd, int buffer_chars) = 0;
    // GetClassNameW with a buffer of `buffer_chars`; "" when the call fails.
    virtual std::string class_name(Hwnd hwnd, int buffer_chars) = 0;
    virtual Hwnd foreground_window() = 0;                           // GetForegroundWindow; 0: none
    // The foreground window, its title and its class in one answer: the calls above in a row (on
    // Windows the title is the caption Windows keeps, read without a message to the window, so a hung
    // window in front never holds the check), but a platform whose every answer is a round trip (the
    // stand-in) answers in one.
    virtual ForegroundInfo foreground_info();
    virtual Pid window_process_id(Hwnd hwnd) = 0;                   // GetWindowThreadProcessId
    virtual void show_window(Hwnd hwnd, int show_command) = 0;      // ShowWindow
    virtual bool set_foreground_window(Hwnd hwnd) = 0;              // SetForegroundWindow
    // IsHungAppWindow; nullopt when the system lacks the function.
    virtual std::optional<bool> is_hung_app_window(Hwnd hwnd) = 0;
    // SendMessageTimeoutW; nullopt when the system lacks the function, else its return value
    // (0: timed out or failed).
    virtual std::optional<std::uintptr_t> send_message_timeout(Hwnd hwnd, unsigned message, std::uintptr_t wparam,
                                                               std::intptr_t lparam, unsigned flags,
                                                               unsigned timeout_ms) = 0;
    virtual bool post_message(Hwnd hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) = 0;

    // ---- processes (kernel32) ------------------------------------------------------------------
    // OpenProcess(access, FALSE, pid), GetExitCodeProcess, CloseHandle: the exit code; nullopt when
    // the process cannot be opened or the query fails. An opened handle is always closed.
    virtual std::optional<std::uint32_t> process_exit_code(Pid pid, std::uint32_t access) = 0;
    // The executable's file name without its folder (QueryFullProcessImageNameW); "" when unreadable.
    virtual std::string process_image_name(Pid pid) = 0;

    // ---- keyboard input (user32) ---------------------------------------------------------------
    virtual unsigned send_input(const std::vector<KeyInput>& events) = 0;  // SendInput: events inserted
    virtual unsigned map_virtual_key(unsigned code, unsigned map_type) = 0;  // MapVirtualKeyW
    virtual std::int16_t vk_key_scan(char16_t ch) = 0;                     // VkKeyScanW; -1: no key
    virtual std::int16_t async_key_state(int vk) = 0;                      // GetAsyncKeyState
    // GetAsyncKeyState of each code, in the order given. Pollers that watch several keys ask once per
    // poll: on Windows this is one cheap call per key, but a platform whose every answer is a round
    // trip (the stand-in) answers the whole list in one.
    virtual std::vector<std::int16_t> async_key_states(const std::vector<int>& vks);
    // Blocks until the down bit (0x8000) of one of `vks` is no longer what `seen` (the states last
    // answered for the same codes, in the same order) says, or `timeout` seconds have passed, or
    // wake_key_waits() was called; then answers the states as async_key_states does. nullopt: this
    // platform has no such wait (the caller polls), or this wait broke off (woken, or the service
    // failed). Windows has no blocking GetAsyncKeyState: it answers nullopt until it waits on a
    // keyboard hook; the stand-in asks its desktop, which answers when a key changes.
    virtual std::optional<std::vector<std::int16_t>> wait_key_states(const std::vector<int>& vks,
                                                                     const std::vector<std::int16_t>& seen,
                                                                     double timeout);
    // Ends the key wait under way at once, or else the next one to begin. Safe from any thread.
    virtual void wake_key_waits() {}

    // ---- clipboard (user32, kernel32 global memory) ----------------------------------------------
    virtual std::uintptr_t global_alloc(unsigned flags, std::size_t bytes) = 0;  // GlobalAlloc; 0: failed
    virtual void* global_lock(std::uintptr_t block) = 0;                        // GlobalLock; nullptr: failed
    virtual bool global_unlock(std::uintptr_t block) = 0;
    virtual void global_free(std::uintptr_t block) = 0;
    virtual bool open_clipboard(Hwnd owner) = 0;
    virtual bool empty_clipboard() = 0;
    // SetClipboardData: on success the clipboard owns the block.
    virtual bool set_clipboard_data(unsigned format, std::uintptr_t block) = 0;
    virtual bool close_clipboard() = 0;
    // The CF_UNICODETEXT text on the clipboard now (open, read, close); nullopt when none or unreadable.
    virtual std::optional<std::string> clipboard_text() = 0;

    // ---- session lock witnesses (wtsapi32, user32) ---------------------------------------------
    virtual SessionInfo session_info() = 0;
    virtual InputDesktop input_desktop() = 0;

    // ---- power (kernel32) ------------------------------------------------------------------------
    virtual std::optional<PowerStatus> power_status() = 0;  // GetSystemPowerStatus; nullopt: failed
    // SetThreadExecutionState(flags) on the calling thread: the previous state, 0 when refused.
    virtual std::uint32_t set_thread_execution_state(std::uint32_t flags) = 0;

    // ---- starting programs and asking about processes (kernel32, shell32, the process table) ------
    // CreateProcessW(exe, the command line of exe and `args`, ..., no new window, working folder
    // `cwd`, ...): starts the program and returns at once; the handles are closed, nothing waits.
    virtual ProcessStart create_process(const std::string& exe, const std::vector<std::string>& args,
                                        const std::string& cwd);
    // ShellExecuteW(no owner, verb, file, parameters, directory, show): its result (> 32: started).
    virtual std::intptr_t shell_execute(const std::string& verb, const std::string& file, const std::string& params,
                                        const std::string& directory, int show);
    // A command run to its end (or its time-out) with its standard output and error captured as text:
    // an argument vector only, never a shell.
    virtual CommandResult run_command(const std::vector<std::string>& argv, double timeout);
    // OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) and QueryFullProcessImageNameW: the full path.
    virtual ImagePath process_image_path(Pid pid);
    // The running processes with their image names (CreateToolhelp32Snapshot, Process32FirstW/NextW);
    // nullopt when the system offers no such walk or it fails.
    virtual std::optional<std::vector<ProcessEntry>> process_list();

    // ---- files (advapi32) ------------------------------------------------------------------------
    // Makes `file` readable and writable by the current user only, as a credential must be: on
    // Windows SetNamedSecurityInfoW with a protected DACL that grants the current user's SID (from
    // the process token) full control and nobody else; elsewhere, and in the stand-in, mode 0600.
    // False when it could not be done.
    virtual bool restrict_to_owner(const std::filesystem::path& file);

    // ---- screen reader, sounds ------------------------------------------------------------------
    // The screen reader's controller library (nvdaController_speakText): its status code (0: spoken;
    // an error code when the reader did not take it, e.g. not running); nullopt: no controller at all.
    virtual std::optional<long> speak_text(std::string_view /*text*/) { return std::nullopt; }
    virtual bool play_sound(const std::filesystem::path& /*wav*/, unsigned /*flags*/) { return false; }  // PlaySoundW
    virtual bool beep(unsigned /*frequency*/, unsigned /*duration_ms*/) { return false; }               // Beep
};

// The process-wide platform: this machine's own until install() puts another in place.
Platform& get();
// Tests: use `replacement` from now on; nullptr puts this machine's own back. A replaced platform is
// kept alive for the life of the process, so a call still running on it finishes safely.
void install(std::shared_ptr<Platform> replacement);
// This machine's own platform (the stand-in on a machine without Windows).
std::shared_ptr<Platform> make_machine_platform();

// Helpers over the raw calls.
std::vector<Hwnd> top_level_windows(Platform& os);
std::vector<Hwnd> child_windows(Platform& os, Hwnd parent);

// UTF-16 units of a UTF-8 text, and the UTF-8 text cut to at most `units` UTF-16 units (a surrogate
// pair is never split).
std::size_t utf16_length(std::string_view utf8);
std::string cut_utf16(std::string_view utf8, std::size_t units);
std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view units);

}  // namespace corvel::platform
