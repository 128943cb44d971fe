#pragma once
// What the Windows platform's tests stand on: a top-level window of their own with the game client's
// title and class, whose window procedure records every key and character message that reaches it;
// the suite's child program (child.cpp) and its record files; scratch folders.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace corvel::wintest {

namespace fs = std::filesystem;

// The client's window class, and a title with the game's name, non-ASCII letters and one character
// outside the Basic Multilingual Plane (a surrogate pair).
inline constexpr const char* GAME_CLASS = "SunAwtFrame";
inline constexpr const char* GAME_TITLE = "Vellmark \xE2\x80\x94 \xC3\x86rindal \xF0\x9D\x84\x9E";  // — Æ 𝄞

struct Message {
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    std::chrono::steady_clock::time_point arrived;  // when the window procedure saw it
    unsigned scan() const { return static_cast<unsigned>((lparam >> 16) & 0xFF); }
    bool extended() const { return ((lparam >> 24) & 1) != 0; }
};

// The window runs on a thread of its own that pumps its messages, so the test's thread may ask it
// anything (GetWindowTextW sends WM_GETTEXT to a window of this process).
class GameWindow {
public:
    explicit GameWindow(const std::string& title = GAME_TITLE, const std::string& class_name = GAME_CLASS);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    platform::Hwnd handle() const { return static_cast<platform::Hwnd>(reinterpret_cast<std::uintptr_t>(hwnd_)); }
    // Brings the window to the front with the keyboard focus; true when Windows says it is there.
    bool bring_to_front();
    // The key and character messages so far, and a wait until `enough` says they suffice (false at
    // the time-out).
    std::vector<Message> messages() const;
    void forget_messages();
    bool wait_for(const std::function<bool(const std::vector<Message>&)>& enough, double seconds = 5.0) const;
    // Runs `fn` on the window's own thread and waits for it.
    void on_window_thread(const std::function<void()>& fn);
    // The window's thread stops reading its messages (a hung window of this process) until
    // answer_again(), which the destructor calls too.
    void stop_answering();
    void answer_again();

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    void run(std::wstring title, std::wstring class_name);

    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    bool ready_ = false;
    bool answering_ = true;
    std::thread thread_;
};

// Only key and character messages, in arrival order.
std::vector<Message> only(const std::vector<Message>& all, std::initializer_list<UINT> kinds);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The folder of the test program, where the build puts the child program and the controller library.
fs::path program_folder();
fs::path child_program();
fs::path controller_library();

// A record file's bytes once it exists (the child renames it into place whole); nullopt at the time-out.
std::optional<std::string> wait_for_record(const fs::path& file, double seconds = 10.0);
// The window handle a child wrote first in its record.
platform::Hwnd record_handle(const std::string& record);

// A child started for one test, ended (with its whole tree) when the test ends.
class ChildProcess {
public:
    // Starts the child program with `args` (through the plain Win32 call, not the layer under test).
    explicit ChildProcess(const std::vector<std::wstring>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    platform::Pid pid() const { return pid_; }
    HANDLE process() const { return process_; }

private:
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    platform::Pid pid_ = 0;
};

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& units);

// Whether a process is running now, as Windows answers it.
bool running(platform::Pid pid);

// Polls `done` every few milliseconds until it holds or `seconds` pass.
bool eventually(const std::function<bool()>& done, double seconds = 5.0);

}  // namespace corvel::wintest
