#pragma once
// The platform of a Windows machine: every call is the Win32 function its declaration in
// platform.h names, with UTF-8 turned into UTF-16 on the way in and back on the way out. Built only
// for Windows (windows_*.cpp, one file per group of platform.h); make_machine_platform() answers it
// there. Handles it opens are closed on every path; an answer Windows gives (no window, no process,
// a refused call) is 0, "", false or nullopt, never an exception.
//
// Functions newer Windows versions add or drop (IsHungAppWindow, wtsapi32's session query) are looked
// up once at run time; without them the calls answer as platform.h says for a missing function.
#include "platform/platform.h"

namespace corvel::platform {

class WindowsPlatform final : public Platform {
public:
    void enum_windows(const std::function<bool(Hwnd)>& visit) override;
    // Throws when `parent` is no window (the walk has nothing to walk) or when `visit` throws.
    void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) override;
    bool is_window_visible(Hwnd hwnd) override;
    // WM_GETTEXTLENGTH with a time-out (SMTO_ABORTIFHUNG): a window that does not answer in time is
    // answered for by the caption Windows keeps for it, so a hung window never holds the caller.
    int window_text_length(Hwnd hwnd) override;
    // A text cut by the buffer never ends in half a surrogate pair: the lone high half is dropped.
    std::string window_text(Hwnd hwnd, int buffer_chars) override;
    std::string class_name(Hwnd hwnd, int buffer_chars) override;
    Hwnd foreground_window() override;
    // GetForegroundWindow, the caption Windows keeps for it (InternalGetWindowText: no message is sent,
    // so a hung window in front cannot hold the focus check) and GetClassNameW.
    ForegroundInfo foreground_info() override;
    Pid window_process_id(Hwnd hwnd) override;
    void show_window(Hwnd hwnd, int show_command) override;
    bool set_foreground_window(Hwnd hwnd) override;
    std::optional<bool> is_hung_app_window(Hwnd hwnd) override;
    std::optional<std::uintptr_t> send_message_timeout(Hwnd hwnd, unsigned message, std::uintptr_t wparam,
                                                       std::intptr_t lparam, unsigned flags,
                                                       unsigned timeout_ms) override;
    // False for no window (0), which Windows would take as the calling thread's own queue.
    bool post_message(Hwnd hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

    std::optional<std::uint32_t> process_exit_code(Pid pid, std::uint32_t access) override;
    std::string process_image_name(Pid pid) override;

    unsigned send_input(const std::vector<KeyInput>& events) override;
    unsigned map_virtual_key(unsigned code, unsigned map_type) override;
    std::int16_t vk_key_scan(char16_t ch) override;
    std::int16_t async_key_state(int vk) override;

    std::uintptr_t global_alloc(unsigned flags, std::size_t bytes) override;
    void* global_lock(std::uintptr_t block) override;
    // True when the block is unlocked now or stays locked by an earlier lock; false for no block.
    bool global_unlock(std::uintptr_t block) override;
    void global_free(std::uintptr_t block) override;
    bool open_clipboard(Hwnd owner) override;
    bool empty_clipboard() override;
    bool set_clipboard_data(unsigned format, std::uintptr_t block) override;
    bool close_clipboard() override;
    // nullopt as well while another program holds the clipboard open.
    std::optional<std::string> clipboard_text() override;

    SessionInfo session_info() override;
    InputDesktop input_desktop() override;
    std::optional<PowerStatus> power_status() override;
    std::uint32_t set_thread_execution_state(std::uint32_t flags) override;

    // A program named without a folder is looked for in the folders of PATH (never the working
    // folder), with ".exe" added when the name has no extension.
    ProcessStart create_process(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& cwd) override;
    std::intptr_t shell_execute(const std::string& verb, const std::string& file, const std::string& params,
                                const std::string& directory, int show) override;
    // The program (found as create_process finds it) runs in a job object of its own with both outputs
    // on pipes and nothing else inherited; at the time-out the job ends it and everything it started.
    // A time-out of zero or less waits for the end however long it takes. Console output is read in
    // the OEM code page, or as UTF-16 when it is (a byte-order mark, or mostly zero high bytes).
    CommandResult run_command(const std::vector<std::string>& argv, double timeout) override;
    ImagePath process_image_path(Pid pid) override;
    std::optional<std::vector<ProcessEntry>> process_list() override;

    bool restrict_to_owner(const std::filesystem::path& file) override;

    // Speech goes through the controller library speak/ loads itself: nothing here (nullopt).
    bool play_sound(const std::filesystem::path& wav, unsigned flags) override;
    bool beep(unsigned frequency, unsigned duration_ms) override;
};

}  // namespace corvel::platform
