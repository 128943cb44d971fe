#pragma once
// An in-memory desktop behind the platform interface, for unit tests of the key input and the
// window module. Installed for the life of a FakePlatformScope:
//
//   FakePlatformScope os;
//   auto game = os->add("Vellmark", "SunAwtFrame", 5120);
//   os->fg = game;
//   EXPECT_EQ(window::find_game_window(), game);
//
// Every field may be changed by the test between calls (under `mu` when threads are running).
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/platform.h"
#include "platform/standin.h"

namespace corvel::testing {

using platform::Hwnd;
using platform::KeyInput;
using platform::Pid;

struct FakeWindow {
    Hwnd hwnd = 0;
    std::string title;
    std::string cls;
    Pid pid = 0;
    Hwnd parent = 0;
    bool visible = true;
    bool hung = false;
};

struct SentInput {
    KeyInput in;
    std::chrono::steady_clock::time_point at;
};

class FakePlatform : public platform::Platform {
public:
    // Files narrowed to their owner, in call order; `restrict_fails` makes the call answer false.
    std::vector<std::filesystem::path> restricted;
    bool restrict_fails = false;
    bool restrict_to_owner(const std::filesystem::path& file) override {
        std::lock_guard g(mu);
        restricted.push_back(file);
        return !restrict_fails && Platform::restrict_to_owner(file);
    }
    std::recursive_mutex mu;
    std::vector<FakeWindow> windows;  // in Windows' order; children anywhere after their parent
    Hwnd fg = 0;
    Hwnd next = 0x1000;
    std::map<Pid, std::uint32_t> exit_codes;  // absent: cannot be opened
    std::map<Pid, std::string> images;
    bool hung_missing = false, smto_missing = false;
    std::uintptr_t smto_result = 1;
    bool refuse_foreground = false;
    int set_foreground_calls = 0;
    bool child_walk_throws = false;
    std::vector<std::pair<Hwnd, unsigned>> posted;
    // Programs and process queries. image_paths: absent is no process; "" is a name that cannot be
    // read. Absent answers fall back to `images` ("C:\\Apps\\<image>").
    std::map<Pid, std::string> image_paths;
    std::optional<std::vector<platform::ProcessEntry>> process_table;  // nullopt: no process walk
    std::function<platform::CommandResult(const std::vector<std::string>&)> command;  // nullptr: not found
    std::vector<std::vector<std::string>> commands;                                 // every command run
    std::function<platform::ProcessStart(const std::string&, const std::vector<std::string>&)> start;
    struct Started {
        std::string exe;
        std::vector<std::string> args;
        std::string cwd;
    };
    std::vector<Started> started;
    std::intptr_t shell_result = 42;
    std::vector<std::vector<std::string>> shell_calls;  // verb, file, params
    std::optional<long> speak_status;                    // nullopt: no controller
    std::vector<std::string> spoken;
    // Input.
    std::vector<SentInput> inputs;
    std::function<unsigned(const KeyInput&)> input_result;  // nullptr: every event inserted
    // Clipboard.
    bool alloc_fails = false, lock_fails = false, open_fails = false, set_fails = false;
    int open_calls = 0, frees = 0;
    std::map<std::uintptr_t, std::vector<unsigned char>> blocks;
    std::optional<std::string> clipboard;
    // Lock witnesses and power.
    platform::SessionInfo session = unlocked_session();
    platform::InputDesktop desktop{true, std::string("Default")};
    std::optional<platform::PowerStatus> power;

    static platform::SessionInfo session_with(std::int32_t flags, std::uint32_t bytes = 32) {
        platform::SessionInfo s;
        s.bound = s.ok = s.has_buffer = true;
        s.bytes = bytes;
        std::vector<std::uint8_t> rec(std::max<std::uint32_t>(bytes, 20), 0);
        std::memcpy(rec.data() + 16, &flags, 4);
        rec.resize(std::min<std::uint32_t>(bytes, 32));
        s.data = rec;
        return s;
    }
    static platform::SessionInfo unlocked_session() { return session_with(1); }

    Hwnd add(std::string title, std::string cls, Pid pid, Hwnd parent = 0) {
        std::lock_guard g(mu);
        Hwnd h = next;
        next += 0x10;
        windows.push_back({h, std::move(title), std::move(cls), pid, parent});
        exit_codes.try_emplace(pid, 259);
        return h;
    }
    FakeWindow* find(Hwnd h) {
        for (auto& w : windows)
            if (w.hwnd == h) return &w;
        return nullptr;
    }
    std::vector<KeyInput> sent() {
        std::lock_guard g(mu);
        std::vector<KeyInput> out;
        for (const auto& s : inputs) out.push_back(s.in);
        return out;
    }

    // ---- windows
    void enum_windows(const std::function<bool(Hwnd)>& visit) override {
        std::vector<Hwnd> top;
        {
            std::lock_guard g(mu);
            for (auto& w : windows)
                if (w.parent == 0) top.push_back(w.hwnd);
        }
        for (Hwnd h : top)
            if (!visit(h)) return;
    }
    void collect(Hwnd parent, std::vector<Hwnd>& out) {
        for (auto& w : windows)
            if (w.parent == parent) {
                out.push_back(w.hwnd);
                collect(w.hwnd, out);
            }
    }
    void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) override {
        std::vector<Hwnd> all;
        {
            std::lock_guard g(mu);
            if (child_walk_throws) throw OSError("EnumChildWindows failed");
            collect(parent, all);
        }
        for (Hwnd h : all)
            if (!visit(h)) return;
    }
    bool is_window_visible(Hwnd h) override {
        std::lock_guard g(mu);
        auto* w = find(h);
        return w && w->visible;
    }
    int window_text_length(Hwnd h) override {
        std::lock_guard g(mu);
        auto* w = find(h);
        return w ? static_cast<int>(platform::utf16_length(w->title)) : 0;
    }
    std::string window_text(Hwnd h, int buffer_chars) override {
        std::lock_guard g(mu);
        auto* w = find(h);
        if (!w || buffer_chars <= 0) return {};
        return platform::cut_utf16(w->title, static_cast<std::size_t>(buffer_chars - 1));
    }
    std::string class_name(Hwnd h, int buffer_chars) override {
        std::lock_guard g(mu);
        auto* w = find(h);
        if (!w || buffer_chars <= 0) return {};
        return platform::cut_utf16(w->cls, static_cast<std::size_t>(buffer_chars - 1));
    }
    Hwnd foreground_window() override {
        std::lock_guard g(mu);
        return fg;
    }
    Pid window_process_id(Hwnd h) override {
        std::lock_guard g(mu);
        auto* w = find(h);
        return w ? w->pid : 0;
    }
    void show_window(Hwnd, int) override {}
    bool set_foreground_window(Hwnd h) override {
        std::lock_guard g(mu);
        ++set_foreground_calls;
        if (refuse_foreground || !find(h)) return false;
        fg = h;
        return true;
    }
    std::optional<bool> is_hung_app_window(Hwnd h) override {
        std::lock_guard g(mu);
        if (hung_missing) return std::nullopt;
        auto* w = find(h);
        return w && w->hung;
    }
    std::optional<std::uintptr_t> send_message_timeout(Hwnd, unsigned, std::uintptr_t, std::intptr_t, unsigned,
                                                       unsigned) override {
        std::lock_guard g(mu);
        if (smto_missing) return std::nullopt;
        return smto_result;
    }
    bool post_message(Hwnd h, unsigned msg, std::uintptr_t, std::intptr_t) override {
        std::lock_guard g(mu);
        posted.emplace_back(h, msg);
        return true;
    }
    // ---- processes
    std::optional<std::uint32_t> process_exit_code(Pid pid, std::uint32_t) override {
        std::lock_guard g(mu);
        auto it = exit_codes.find(pid);
        if (it == exit_codes.end()) return std::nullopt;
        return it->second;
    }
    std::string process_image_name(Pid pid) override {
        std::lock_guard g(mu);
        auto it = images.find(pid);
        return it == images.end() ? "" : it->second;
    }
    // ---- programs
    platform::ProcessStart create_process(const std::string& exe, const std::vector<std::string>& args,
                                          const std::string& cwd) override {
        decltype(start) fn;
        {
            std::lock_guard g(mu);
            started.push_back({exe, args, cwd});
            fn = start;
        }
        if (fn) return fn(exe, args);
        return {true, 4242, 0, ""};
    }
    std::intptr_t shell_execute(const std::string& verb, const std::string& file, const std::string& params,
                                const std::string&, int) override {
        std::lock_guard g(mu);
        shell_calls.push_back({verb, file, params});
        return shell_result;
    }
    platform::CommandResult run_command(const std::vector<std::string>& argv, double) override {
        decltype(command) fn;
        {
            std::lock_guard g(mu);
            commands.push_back(argv);
            fn = command;
        }
        if (fn) return fn(argv);
        platform::CommandResult r;
        r.error = "[WinError 2] The system cannot find the file specified";
        return r;
    }
    platform::ImagePath process_image_path(Pid pid) override {
        std::lock_guard g(mu);
        if (auto it = image_paths.find(pid); it != image_paths.end())
            return it->second.empty() ? platform::ImagePath{platform::ImageRead::unreadable, ""}
                                      : platform::ImagePath{platform::ImageRead::ok, it->second};
        if (auto it = images.find(pid); it != images.end()) return {platform::ImageRead::ok, "C:\\Apps\\" + it->second};
        return {};
    }
    std::optional<std::vector<platform::ProcessEntry>> process_list() override {
        std::lock_guard g(mu);
        return process_table;
    }
    std::optional<long> speak_text(std::string_view text) override {
        std::lock_guard g(mu);
        spoken.emplace_back(text);
        return speak_status;
    }
    // ---- input
    unsigned send_input(const std::vector<KeyInput>& events) override {
        std::function<unsigned(const KeyInput&)> result;
        {
            std::lock_guard g(mu);
            result = input_result;
        }
        unsigned n = 0;
        for (const auto& e : events) {
            unsigned ok = result ? result(e) : 1;  // may throw: a delivery that fails
            std::lock_guard g(mu);
            inputs.push_back({e, std::chrono::steady_clock::now()});
            n += ok;
        }
        return n;
    }
    unsigned map_virtual_key(unsigned code, unsigned type) override { return type == 0 ? platform::us_scan_code(code) : 0; }
    std::int16_t vk_key_scan(char16_t ch) override { return platform::us_vk_key_scan(ch); }
    std::int16_t async_key_state(int) override { return 0; }
    // ---- clipboard
    std::uintptr_t global_alloc(unsigned, std::size_t bytes) override {
        std::lock_guard g(mu);
        if (alloc_fails) return 0;
        std::uintptr_t h = 0x9000 + blocks.size() * 16 + 16;
        blocks[h].assign(bytes, 0xEE);
        return h;
    }
    void* global_lock(std::uintptr_t b) override {
        std::lock_guard g(mu);
        if (lock_fails || !blocks.count(b)) return nullptr;
        return blocks[b].data();
    }
    bool global_unlock(std::uintptr_t) override { return true; }
    void global_free(std::uintptr_t b) override {
        std::lock_guard g(mu);
        blocks.erase(b);
        ++frees;
    }
    bool open_clipboard(Hwnd) override {
        std::lock_guard g(mu);
        ++open_calls;
        return !open_fails;
    }
    bool empty_clipboard() override {
        std::lock_guard g(mu);
        clipboard.reset();
        return true;
    }
    bool set_clipboard_data(unsigned format, std::uintptr_t b) override {
        std::lock_guard g(mu);
        if (set_fails || format != 13 || !blocks.count(b)) return false;
        const auto& bytes = blocks[b];
        std::u16string units;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (!u) break;
            units += u;
        }
        clipboard = platform::from_utf16(units);
        return true;
    }
    bool close_clipboard() override { return true; }
    std::optional<std::string> clipboard_text() override {
        std::lock_guard g(mu);
        return clipboard;
    }
    // ---- lock and power
    platform::SessionInfo session_info() override {
        std::lock_guard g(mu);
        return session;
    }
    platform::InputDesktop input_desktop() override {
        std::lock_guard g(mu);
        return desktop;
    }
    std::optional<platform::PowerStatus> power_status() override {
        std::lock_guard g(mu);
        return power;
    }
    std::uint32_t set_thread_execution_state(std::uint32_t) override { return 0; }
};

// Installs a fresh FakePlatform for its scope; the machine's own platform comes back afterwards.
class FakePlatformScope {
public:
    FakePlatformScope() : p_(std::make_shared<FakePlatform>()) { platform::install(p_); }
    ~FakePlatformScope() { platform::install(nullptr); }
    FakePlatform* operator->() { return p_.get(); }
    FakePlatform& operator*() { return *p_; }

private:
    std::shared_ptr<FakePlatform> p_;
};

}  // namespace corvel::testing
