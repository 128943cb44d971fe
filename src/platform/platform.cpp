// The process-wide platform and the small helpers over its raw calls.
#include "platform/platform.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

namespace corvel::platform {

namespace {

struct Registry {
    std::mutex mu;
    std::atomic<Platform*> current{nullptr};
    std::shared_ptr<Platform> machine;
    // Every platform ever installed stays here: a thread may still be inside one of its calls.
    std::vector<std::shared_ptr<Platform>> kept;
};

Registry& registry() {
    // state kept: every platform ever installed (a test installs its own for a scope)
    static Registry& r = *new Registry;
    return r;
}

// One code point of UTF-8 starting at s[i]; an invalid byte reads as U+FFFD and moves one byte on.
char32_t next_cp(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
        char32_t cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
        i += 2;
        return cp;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            i += 3;
            return cp;
        }
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        char32_t cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            i += 4;
            return cp;
        }
    }
    ++i;
    return 0xFFFD;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

Platform& get() {
    Registry& r = registry();
    if (Platform* p = r.current.load(std::memory_order_acquire)) return *p;
    std::lock_guard g(r.mu);
    if (Platform* p = r.current.load(std::memory_order_acquire)) return *p;
    if (!r.machine) r.machine = make_machine_platform();
    r.current.store(r.machine.get(), std::memory_order_release);
    return *r.machine;
}

void install(std::shared_ptr<Platform> replacement) {
    Registry& r = registry();
    std::lock_guard g(r.mu);
    if (!replacement) {
        if (!r.machine) r.machine = make_machine_platform();
        r.current.store(r.machine.get(), std::memory_order_release);
        return;
    }
    r.kept.push_back(replacement);
    r.current.store(replacement.get(), std::memory_order_release);
}

std::vector<std::int16_t> Platform::async_key_states(const std::vector<int>& vks) {
    std::vector<std::int16_t> out;
    out.reserve(vks.size());
    for (int vk : vks) out.push_back(async_key_state(vk));
    return out;
}

std::optional<std::vector<std::int16_t>> Platform::wait_key_states(const std::vector<int>& /*vks*/,
                                                                   const std::vector<std::int16_t>& /*seen*/,
                                                                   double /*timeout*/) {
    return std::nullopt;
}

ForegroundInfo Platform::foreground_info() {
    ForegroundInfo front;
    front.hwnd = foreground_window();
    if (front.hwnd == 0) return front;
    const int n = window_text_length(front.hwnd);
    if (n > 0) front.title = window_text(front.hwnd, n + 1);
    try {
        front.class_name = class_name(front.hwnd, 256);
    } catch (const std::exception&) {
        // an unreadable class is the empty name, the answer itself (as window::window_class reads it)
    }
    return front;
}

// A system without these services: nothing starts, nothing is known.
ProcessStart Platform::create_process(const std::string&, const std::vector<std::string>&, const std::string&) {
    return {false, 0, WIN_ERROR_FILE_NOT_FOUND, "starting programs is not available on this platform"};
}

std::intptr_t Platform::shell_execute(const std::string&, const std::string&, const std::string&, const std::string&,
                                      int) {
    return SHELL_ERR_FILE_NOT_FOUND;
}

CommandResult Platform::run_command(const std::vector<std::string>&, double) {
    CommandResult r;
    r.error = "running commands is not available on this platform";
    return r;
}

ImagePath Platform::process_image_path(Pid) { return {}; }

std::optional<std::vector<ProcessEntry>> Platform::process_list() { return std::nullopt; }

bool Platform::restrict_to_owner(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return !ec;
}

std::vector<Hwnd> top_level_windows(Platform& os) {
    std::vector<Hwnd> out;
    os.enum_windows([&](Hwnd h) {
        out.push_back(h);
        return true;
    });
    return out;
}

std::vector<Hwnd> child_windows(Platform& os, Hwnd parent) {
    std::vector<Hwnd> out;
    os.enum_child_windows(parent, [&](Hwnd h) {
        out.push_back(h);
        return true;
    });
    return out;
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = next_cp(utf8, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;  // a lone surrogate
        }
        append_utf8(out, u);
    }
    return out;
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) n += next_cp(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string cut_utf16(std::string_view utf8, std::size_t units) {
    std::size_t n = 0, i = 0;
    while (i < utf8.size()) {
        std::size_t start = i;
        std::size_t w = next_cp(utf8, i) >= 0x10000 ? 2 : 1;
        if (n + w > units) return std::string(utf8.substr(0, start));
        n += w;
    }
    return std::string(utf8);
}

}  // namespace corvel::platform
