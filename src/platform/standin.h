#pragma once
// The platform of a machine without Windows: it asks the practice world's desktop for windows, focus,
// input, clipboard, lock and power, over a "desktop" channel on the agent's port (agent_host /
// agent_port, read at every connection attempt). The wire is the agent's line protocol with its token
// encoding; practice_world/README.md lists the commands.
//
// With no world reachable (nothing listening, the greeting refused, a request unanswered) every call is
// answered by a plain desktop: one "Program Manager" window of explorer.exe in front, no game window,
// an unlocked session, mains power without a battery, a clipboard of its own, and key events that are
// accepted and go nowhere.
//
// The keyboard layout (MapVirtualKeyW, VkKeyScanW) is US English and answered locally, without a
// round trip; global memory for the clipboard is the stand-in's own.
//
// Processes the world does not simulate are this machine's own: started for real, their liveness,
// image paths and the process list read from procfs, killed with SIGKILL (see the process calls). A
// world's desktop is a machine of its own: the programs started for it carry its address in
// CORVEL_PRACTICE_DESKTOP, and its process list holds only those, so two worlds on one computer never
// see, or kill by name, each other's game.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/hook.h"
#include "platform/platform.h"
#include "wire/types.h"

namespace corvel::net {
class TcpSocket;
}

namespace corvel::platform {

// This machine's processes, under the calls above (standin_processes.cpp).
namespace local {
// Starts `path` (already resolved) with `args`: own process group, working folder, stdin/stdout/stderr
// on the null device, `extra_env` added. A reaper thread collects every child it started.
ProcessStart spawn(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& extra_env);
// `name` looked up on PATH when it has no folder; "" when nothing executable is found.
std::string resolve_program(const std::string& name);
// 259 while it runs; the exit code of a child that ended; nullopt when there is no such process.
std::optional<std::uint32_t> exit_code(Pid pid);
ImagePath image_path(Pid pid);
// The environment variable that ties a program to the world's desktop it was started for.
inline constexpr char DESKTOP_VARIABLE[] = "CORVEL_PRACTICE_DESKTOP";
// "host:port", the variable's value for the desktop at `endpoint`.
std::string desktop_address(const std::pair<std::string, int>& endpoint);
// This user's running processes; with a `desktop` address only those started for that desktop.
std::vector<ProcessEntry> list(const std::string& desktop = "");
// The desktop address a process was started for; nullopt when it carries none or cannot be read.
std::optional<std::string> desktop_of(Pid pid);
// Whether the process belongs to this user.
bool owned_by_me(Pid pid);
// SIGKILL to the process, and with `tree` to every descendant first; false when it could not be signalled.
bool kill(Pid pid, bool tree);
// The file name part of a Windows or POSIX path.
std::string file_name(std::string_view path);
}  // namespace local

// The plain desktop's one window and its owner.
inline constexpr Hwnd PLAIN_DESKTOP_WINDOW = 0x10010;
inline constexpr Pid PLAIN_DESKTOP_PID = 1000;

// Where the agent (and with it the practice world's desktop) listens. The agent link installs its own
// endpoint (the settings agent_host / agent_port) when it loads. Fallback: the agent's default address.
using HostPort = std::pair<std::string, int>;
Hook<HostPort()>& agent_endpoint_hook();

// A count of eight bytes (little-endian) that another process of this user moves on in a file,
// mapped read-only; see foreground_info.
class MappedCount {
public:
    // nullptr unless `path` is a regular file of this user of at least eight bytes that maps.
    static std::unique_ptr<MappedCount> open(const std::string& path);
    ~MappedCount();
    MappedCount(const MappedCount&) = delete;
    MappedCount& operator=(const MappedCount&) = delete;
    std::uint64_t value() const;

private:
    explicit MappedCount(const void* at) : at_(at) {}
    const void* at_;
};

class StandInPlatform final : public Platform {
public:
    using Endpoint = std::function<std::pair<std::string, int>()>;
    // endpoint: where the world listens; nullptr asks agent_endpoint_hook() at every attempt.
    explicit StandInPlatform(Endpoint endpoint = nullptr);
    ~StandInPlatform() override;

    void enum_windows(const std::function<bool(Hwnd)>& visit) override;
    void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) override;
    bool is_window_visible(Hwnd hwnd) override;
    int window_text_length(Hwnd hwnd) override;
    std::string window_text(Hwnd hwnd, int buffer_chars) override;
    std::string class_name(Hwnd hwnd, int buffer_chars) override;
    Hwnd foreground_window() override;
    // The window in front: a "foregroundinfo" round trip on a connection of its own, or the last
    // answer while the desktop's front count (a file it names with "frontcount", mapped here) stands
    // where it stood before that answer was asked and the connection is up. The desktop moves the
    // count on before whatever changed the front goes on, so a kept answer is never behind, and a
    // focus check asks nothing while the front stays, as Windows answers it without a wait. The plain
    // desktop's window when no world answers.
    ForegroundInfo foreground_info() override;
    Pid window_process_id(Hwnd hwnd) override;
    void show_window(Hwnd hwnd, int show_command) override;
    bool set_foreground_window(Hwnd hwnd) override;
    std::optional<bool> is_hung_app_window(Hwnd hwnd) override;
    std::optional<std::uintptr_t> send_message_timeout(Hwnd hwnd, unsigned message, std::uintptr_t wparam,
                                                       std::intptr_t lparam, unsigned flags,
                                                       unsigned timeout_ms) override;
    bool post_message(Hwnd hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

    std::optional<std::uint32_t> process_exit_code(Pid pid, std::uint32_t access) override;
    std::string process_image_name(Pid pid) override;

    unsigned send_input(const std::vector<KeyInput>& events) override;
    unsigned map_virtual_key(unsigned code, unsigned map_type) override;
    std::int16_t vk_key_scan(char16_t ch) override;
    std::int16_t async_key_state(int vk) override;
    // One "asynckeys" round trip for the whole list; every key up when no world answers.
    std::vector<std::int16_t> async_key_states(const std::vector<int>& vks) override;
    // One "keywait" request on a connection of its own, which the desktop answers when a key changes
    // or at the time-out (at most KEY_WAIT_LONGEST); nullopt when no world answers or when woken.
    std::optional<std::vector<std::int16_t>> wait_key_states(const std::vector<int>& vks,
                                                             const std::vector<std::int16_t>& seen,
                                                             double timeout) override;
    // Shuts the key wait's connection, so a wait under way returns at once; a wake that finds no wait
    // under way ends the next one before it is sent.
    void wake_key_waits() override;
    static constexpr double KEY_WAIT_LONGEST = 30.0;

    std::uintptr_t global_alloc(unsigned flags, std::size_t bytes) override;
    void* global_lock(std::uintptr_t block) override;
    bool global_unlock(std::uintptr_t block) override;
    void global_free(std::uintptr_t block) override;
    bool open_clipboard(Hwnd owner) override;
    bool empty_clipboard() override;
    bool set_clipboard_data(unsigned format, std::uintptr_t block) override;
    bool close_clipboard() override;
    std::optional<std::string> clipboard_text() override;

    SessionInfo session_info() override;
    InputDesktop input_desktop() override;
    std::optional<PowerStatus> power_status() override;
    std::uint32_t set_thread_execution_state(std::uint32_t flags) override;

    // Speech has its own connection: a reader that hangs on a text (the world's wedged reader) holds
    // only the speech calls, as a wedged controller library does, never the window queries.
    std::optional<long> speak_text(std::string_view text) override;
    bool play_sound(const std::filesystem::path& wav, unsigned flags) override;
    bool beep(unsigned frequency, unsigned duration_ms) override;

    // Programs run for real on this machine (standin_processes.cpp): each in its own process group,
    // in its working folder, its output on the null device, with the world's address in
    // CORVEL_PRACTICE_DESKTOP. The world may refuse a start first (its answer is the error code, 740
    // for an elevated reader), or start a program it simulates itself ("STARTED <pid>", its screen
    // reader). A name without a folder is looked up on PATH.
    ProcessStart create_process(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& cwd) override;
    // The world answers for the verb (its runas code); a result above 32 starts the program.
    std::intptr_t shell_execute(const std::string& verb, const std::string& file, const std::string& params,
                                const std::string& directory, int show) override;
    // The Windows commands the system runs, carried out here in Windows' output shapes
    // (standin_commands.cpp): taskkill /PID n /F [/T], taskkill /IM name /F, tasklist /FI
    // "IMAGENAME eq name" /NH, wmic process where name='name' get ExecutablePath /value. Only the
    // user's own processes are touched; any other command is not found.
    CommandResult run_command(const std::vector<std::string>& argv, double timeout) override;
    // The world's simulated processes first, then this machine's process table (procfs).
    ImagePath process_image_path(Pid pid) override;
    std::optional<std::vector<ProcessEntry>> process_list() override;

    // Whether the latest request reached a world (false: the plain desktop answered).
    bool world_reachable();

    // One request on the desktop channel: the OK payload, nullopt when no world answered.
    std::optional<std::string> ask(std::string_view command, const std::vector<wire::Arg>& args = {});

private:
    struct Channel {
        std::mutex mu;  // one request at a time on the one connection
        std::shared_ptr<net::TcpSocket> sock;
        // The connection and a wake not yet taken in, for wake(): a leaf lock, taken with or without mu.
        std::mutex wake_mu;
        std::shared_ptr<net::TcpSocket> live;
        bool woken = false;
        std::pair<std::string, int> connected_to;
        std::pair<std::string, int> failed_ep;
        std::chrono::steady_clock::time_point failed_at{};
        std::uint64_t next_id = 0;
        bool reachable = false;
        std::pair<std::string, int> answered_ep;  // the endpoint of the latest answer
        double reply_timeout = 5.0;
    };
    std::optional<std::string> ask_on(Channel& ch, std::string_view command, const std::vector<wire::Arg>& args);
    // ask, and with no answer whether a world had answered at this endpoint before: its desktop has
    // gone silent, which is no plain desktop (silent is set only then).
    std::optional<std::string> ask_noting_silence(std::string_view command, const std::vector<wire::Arg>& args,
                                                  bool& silent);
    // ask_on with ch.mu held.
    std::optional<std::string> ask_locked(Channel& ch, const std::pair<std::string, int>& ep,
                                          std::string_view command, const std::vector<wire::Arg>& args);
    bool connect_locked(Channel& ch, const std::pair<std::string, int>& ep);
    static void drop_locked(Channel& ch);
    // Ends the channel's request under way (or the next one) from any thread.
    static void wake(Channel& ch);
    // taskkill of one pid: the world's process, one it refuses to let die, or a real one.
    std::string kill_pid(Pid pid, bool tree, int& status);
    // A real process that belongs to the world's desktop asked now: started for it, or for none
    // while no world answers there.
    bool ours(Pid pid);

    Endpoint endpoint_;
    Channel main_;
    Channel speech_;
    Channel keys_;  // the key waits, which hold their connection until a key changes
    Channel front_;  // foreground_info's questions
    // Under front_.mu: the desktop's front count of the connection front_ holds (tried once a
    // connection), and the last answer with the count read before it was asked.
    std::unique_ptr<MappedCount> front_count_;
    std::shared_ptr<net::TcpSocket> front_count_of_;
    std::optional<std::string> front_kept_;
    std::uint64_t front_kept_count_ = 0;

    // Global memory and the plain desktop's clipboard.
    std::mutex mem_mu_;
    std::map<std::uintptr_t, std::vector<unsigned char>> blocks_;
    std::uintptr_t next_block_ = 0x1000;
    std::optional<std::string> plain_clipboard_;
};

// The "foregroundinfo" answer: "<hwnd> <title> <class>", title and class each in the wire's token
// encoding (so a blank, "+" or "%" in a title cannot split it). Junk or a missing field: nothing in front.
// The class is cut to 255 UTF-16 units, as GetClassNameW's 256-character buffer holds.
ForegroundInfo parse_foreground_info(std::string_view payload);

// Scan code of a virtual-key code on the US English layout (MapVirtualKeyW type 0); 0 when none.
unsigned us_scan_code(unsigned vk);
// VkKeyScanW on the US English layout: low byte the key, bit 0 of the high byte Shift; -1: no key.
std::int16_t us_vk_key_scan(char16_t ch);

}  // namespace corvel::platform
