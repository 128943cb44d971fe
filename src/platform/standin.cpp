// The stand-in platform: the practice world's desktop over a "desktop" channel, or a plain desktop.
#include "platform/standin.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/console.h"
#include "net/socket.h"
#include "wire/wire.h"

namespace corvel::platform {

namespace {

constexpr double kConnectTimeout = 0.5;
// A reader that hangs on a text is waited for this long, as a wedged controller library would be
// (longer than any bound the system puts on a speak call of its own).
constexpr double kSpeechReplyTimeout = 60.0;
// How much longer than its own time-out a key wait's answer may take to come.
constexpr double kKeyWaitSlack = 5.0;
// A failed connection attempt to one endpoint is not repeated sooner than this.
constexpr auto kRetryAfter = std::chrono::milliseconds(250);
constexpr const char* kPlainTitle = "Program Manager";
constexpr const char* kPlainClass = "Progman";
constexpr const char* kPlainImage = "explorer.exe";
constexpr std::uint32_t kStillActive = 259;
constexpr const char* kUnknown = "UNKNOWN";  // the world does not simulate that process

std::optional<long long> to_int(std::string_view s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Decimal handles separated by ",".
std::vector<Hwnd> parse_handles(std::string_view s) {
    std::vector<Hwnd> out;
    while (!s.empty()) {
        auto comma = s.find(',');
        auto piece = s.substr(0, comma);
        if (auto v = to_int(piece); v && *v > 0) out.push_back(static_cast<Hwnd>(*v));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        auto sp = s.find(' ');
        out.push_back(s.substr(0, sp));
        if (sp == std::string_view::npos) break;
        s.remove_prefix(sp + 1);
    }
    return out;
}

std::string hwnd_arg(Hwnd h) { return std::to_string(h); }

// The "asynckeys" answer: one state per code asked, joined by ","; a short or junk answer leaves the
// rest (or that one) up.
std::vector<std::int16_t> parse_key_states(std::string_view rest, std::size_t count) {
    std::vector<std::int16_t> out(count, 0);
    for (std::size_t i = 0; i < out.size() && !rest.empty(); ++i) {
        auto comma = rest.find(',');
        if (auto v = to_int(rest.substr(0, comma))) out[i] = static_cast<std::int16_t>(*v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

CORVEL_HOOK(agent_endpoint_hook, HostPort(), [] { return HostPort(wire::AGENT_HOST, wire::AGENT_PORT); })

StandInPlatform::StandInPlatform(Endpoint endpoint) : endpoint_(std::move(endpoint)) {
    if (!endpoint_) endpoint_ = [] { return agent_endpoint_hook()(); };
    speech_.reply_timeout = kSpeechReplyTimeout;
    keys_.reply_timeout = KEY_WAIT_LONGEST + kKeyWaitSlack;
}

StandInPlatform::~StandInPlatform() = default;

// ---- the channels -----------------------------------------------------------------------------

void StandInPlatform::drop_locked(Channel& ch) {
    if (ch.sock) ch.sock->shutdown();
    ch.sock.reset();
    std::lock_guard w(ch.wake_mu);
    ch.live.reset();
}

void StandInPlatform::wake(Channel& ch) {
    std::shared_ptr<net::TcpSocket> sock;
    {
        std::lock_guard w(ch.wake_mu);
        ch.woken = true;
        sock = ch.live;
    }
    if (sock) sock->shutdown();  // the blocked read returns at once
}

bool StandInPlatform::connect_locked(Channel& ch, const std::pair<std::string, int>& ep) {
    drop_locked(ch);
    auto now = std::chrono::steady_clock::now();
    if (ep == ch.failed_ep && now - ch.failed_at < kRetryAfter) return false;
    auto s = net::TcpSocket::connect(ep.first, ep.second, kConnectTimeout);
    std::string line;
    bool ok = s && s->set_nodelay(true) && s->set_timeout(kConnectTimeout) &&
              s->send_all("HELLO desktop\n") == net::IoStatus::ok && s->read_line(line) == net::IoStatus::ok &&
              line.starts_with("READY desktop");
    if (!ok) {
        ch.failed_ep = ep;
        ch.failed_at = now;
        return false;
    }
    s->set_timeout(ch.reply_timeout);
    ch.sock = std::move(s);
    ch.connected_to = ep;
    ch.failed_ep = {};
    std::lock_guard w(ch.wake_mu);
    ch.live = ch.sock;
    return true;
}

std::optional<std::string> StandInPlatform::ask(std::string_view command, const std::vector<wire::Arg>& args) {
    return ask_on(main_, command, args);
}

std::optional<std::string> StandInPlatform::ask_on(Channel& ch, std::string_view command,
                                                   const std::vector<wire::Arg>& args) {
    auto ep = endpoint_();
    std::lock_guard g(ch.mu);
    return ask_locked(ch, ep, command, args);
}

std::optional<std::string> StandInPlatform::ask_locked(Channel& ch, const std::pair<std::string, int>& ep,
                                                       std::string_view command,
                                                       const std::vector<wire::Arg>& args) {
    ch.reachable = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = false;
        if (!ch.sock || ch.connected_to != ep) {
            if (!connect_locked(ch, ep)) return std::nullopt;
            fresh = true;
        }
        {
            // A wake that came before this request was sent: taken in here, as the end it asked for.
            std::lock_guard w(ch.wake_mu);
            if (std::exchange(ch.woken, false)) return std::nullopt;
        }
        const std::uint64_t id = ++ch.next_id;
        const std::string id_text = std::to_string(id);
        if (ch.sock->send_all(wire::request_line(id, command, args)) != net::IoStatus::ok) {
            drop_locked(ch);
            if (fresh) return std::nullopt;
            continue;  // a connection the world closed since the last request: one fresh try
        }
        std::string line;
        bool got_any = false;
        while (true) {
            auto st = ch.sock->read_line(line);
            if (st != net::IoStatus::ok) {
                drop_locked(ch);
                break;
            }
            got_any = true;
            auto v = wire::classify_reply(line, id_text);
            if (v.kind == wire::ReplyVerdict::skip) continue;
            if (v.kind == wire::ReplyVerdict::failure) return std::nullopt;
            ch.reachable = true;
            ch.answered_ep = ep;
            return std::move(v.text);
        }
        if (fresh || got_any) return std::nullopt;
    }
    return std::nullopt;
}

bool StandInPlatform::world_reachable() {
    std::lock_guard g(main_.mu);
    return main_.reachable;
}

std::optional<std::string> StandInPlatform::ask_noting_silence(std::string_view command,
                                                              const std::vector<wire::Arg>& args, bool& silent) {
    auto ep = endpoint_();
    std::lock_guard g(main_.mu);
    auto r = ask_locked(main_, ep, command, args);
    silent = !r && main_.answered_ep == ep;
    return r;
}

bool StandInPlatform::ours(Pid pid) {
    const auto desktop = local::desktop_of(pid);
    return desktop && *desktop == local::desktop_address(endpoint_());
}

// ---- windows ----------------------------------------------------------------------------------

void StandInPlatform::enum_windows(const std::function<bool(Hwnd)>& visit) {
    auto r = ask("windows");
    std::vector<Hwnd> all = r ? parse_handles(*r) : std::vector<Hwnd>{PLAIN_DESKTOP_WINDOW};
    for (Hwnd h : all)
        if (!visit(h)) return;
}

void StandInPlatform::enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) {
    auto r = ask("children", {hwnd_arg(parent)});
    if (!r) return;
    for (Hwnd h : parse_handles(*r))
        if (!visit(h)) return;
}

bool StandInPlatform::is_window_visible(Hwnd hwnd) {
    auto r = ask("visible", {hwnd_arg(hwnd)});
    return r ? *r == "1" : hwnd == PLAIN_DESKTOP_WINDOW;
}

int StandInPlatform::window_text_length(Hwnd hwnd) {
    auto r = ask("textlen", {hwnd_arg(hwnd)});
    if (!r) return hwnd == PLAIN_DESKTOP_WINDOW ? static_cast<int>(utf16_length(kPlainTitle)) : 0;
    auto v = to_int(*r);
    return v ? static_cast<int>(*v) : 0;
}

std::string StandInPlatform::window_text(Hwnd hwnd, int buffer_chars) {
    if (buffer_chars <= 0) return {};
    auto r = ask("text", {hwnd_arg(hwnd)});
    std::string text = r ? *r : (hwnd == PLAIN_DESKTOP_WINDOW ? kPlainTitle : "");
    return cut_utf16(text, static_cast<std::size_t>(buffer_chars - 1));
}

std::string StandInPlatform::class_name(Hwnd hwnd, int buffer_chars) {
    if (buffer_chars <= 0) return {};
    auto r = ask("class", {hwnd_arg(hwnd)});
    std::string text = r ? *r : (hwnd == PLAIN_DESKTOP_WINDOW ? kPlainClass : "");
    return cut_utf16(text, static_cast<std::size_t>(buffer_chars - 1));
}

Hwnd StandInPlatform::foreground_window() {
    auto r = ask("foreground");
    if (!r) return PLAIN_DESKTOP_WINDOW;
    auto v = to_int(*r);
    return v && *v > 0 ? static_cast<Hwnd>(*v) : 0;
}

ForegroundInfo StandInPlatform::foreground_info() {
    const ForegroundInfo plain{PLAIN_DESKTOP_WINDOW, kPlainTitle, kPlainClass};
    auto ep = endpoint_();
    std::lock_guard g(front_.mu);
    // This channel only answers, so anything to read on it is its end: the world went or restarts.
    if (front_.sock && (front_.connected_to != ep || front_.sock->readable_now())) drop_locked(front_);
    if (front_.sock != front_count_of_) {  // the count belongs to the connection's world
        front_count_.reset();
        front_count_of_.reset();
        front_kept_.reset();
    }
    if (front_kept_ && front_count_ && front_count_->value() == front_kept_count_)
        return parse_foreground_info(*front_kept_);
    front_kept_.reset();
    std::optional<std::uint64_t> before;  // read before the question, so a change meanwhile shows
    if (front_count_) before = front_count_->value();
    auto r = ask_locked(front_, ep, "foregroundinfo", {});
    if (!r) return plain;
    if (front_.sock != front_count_of_) {  // a fresh connection: ask for its world's count, once
        front_count_of_ = front_.sock;
        if (auto path = ask_locked(front_, ep, "frontcount", {}); path && front_.sock == front_count_of_)
            front_count_ = MappedCount::open(*path);
        return parse_foreground_info(*r);  // asked before the count was read: not kept
    }
    if (before) {
        front_kept_ = *r;
        front_kept_count_ = *before;
    }
    return parse_foreground_info(*r);
}

std::uint64_t MappedCount::value() const {
    // The other process writes the eight bytes at once; x86-64 and arm64 are little-endian.
    return __atomic_load_n(static_cast<const std::uint64_t*>(at_), __ATOMIC_ACQUIRE);
}

ForegroundInfo parse_foreground_info(std::string_view payload) {
    const auto fields = wire::split_blanks(payload);
    if (fields.size() != 3) return {};
    auto v = to_int(fields[0]);
    if (!v || *v <= 0) return {};
    return {static_cast<Hwnd>(*v), wire::dec(fields[1]), cut_utf16(wire::dec(fields[2]), 255)};
}

Pid StandInPlatform::window_process_id(Hwnd hwnd) {
    auto r = ask("pid", {hwnd_arg(hwnd)});
    if (!r) return hwnd == PLAIN_DESKTOP_WINDOW ? PLAIN_DESKTOP_PID : 0;
    auto v = to_int(*r);
    return v && *v > 0 ? static_cast<Pid>(*v) : 0;
}

void StandInPlatform::show_window(Hwnd hwnd, int show_command) { ask("show", {hwnd_arg(hwnd), show_command}); }

bool StandInPlatform::set_foreground_window(Hwnd hwnd) {
    auto r = ask("setforeground", {hwnd_arg(hwnd)});
    return r ? *r == "1" : hwnd == PLAIN_DESKTOP_WINDOW;
}

std::optional<bool> StandInPlatform::is_hung_app_window(Hwnd hwnd) {
    auto r = ask("hung", {hwnd_arg(hwnd)});
    if (!r) return false;
    if (*r == "MISSING") return std::nullopt;
    return *r == "1";
}

std::optional<std::uintptr_t> StandInPlatform::send_message_timeout(Hwnd hwnd, unsigned message,
                                                                    std::uintptr_t wparam, std::intptr_t lparam,
                                                                    unsigned flags, unsigned timeout_ms) {
    auto r = ask("sendmessage", {hwnd_arg(hwnd), message, std::to_string(wparam), std::to_string(lparam), flags,
                                 timeout_ms});
    if (!r) return hwnd == PLAIN_DESKTOP_WINDOW ? 1 : 0;
    if (*r == "MISSING") return std::nullopt;
    auto v = to_int(*r);
    return v ? static_cast<std::uintptr_t>(*v) : 0;
}

bool StandInPlatform::post_message(Hwnd hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    auto r = ask("post", {hwnd_arg(hwnd), message, std::to_string(wparam), std::to_string(lparam)});
    return r ? *r == "1" : hwnd == PLAIN_DESKTOP_WINDOW;
}

// ---- processes --------------------------------------------------------------------------------

// The world answers for the processes it simulates; "UNKNOWN" (or no world) leaves the pid to this
// machine's process table.
std::optional<std::uint32_t> StandInPlatform::process_exit_code(Pid pid, std::uint32_t access) {
    if (pid == 0) return std::nullopt;
    bool silent = false;
    auto r = ask_noting_silence("exitcode", {static_cast<long long>(pid), static_cast<long long>(access)}, silent);
    if (!r) {
        // A silent world's own processes cannot be opened: only its real programs answer here.
        if (silent) return ours(pid) ? local::exit_code(pid) : std::nullopt;
        if (pid == PLAIN_DESKTOP_PID) return kStillActive;
        return local::exit_code(pid);
    }
    if (*r == kUnknown) return local::exit_code(pid);
    auto v = to_int(*r);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::string StandInPlatform::process_image_name(Pid pid) {
    auto r = ask("image", {static_cast<long long>(pid)});
    if (r && *r != kUnknown) return *r;
    if (!r && pid == PLAIN_DESKTOP_PID) return kPlainImage;
    auto p = local::image_path(pid);
    return p.status == ImageRead::ok ? local::file_name(p.path) : "";
}

ImagePath StandInPlatform::process_image_path(Pid pid) {
    if (pid == 0) return {};
    bool silent = false;
    auto r = ask_noting_silence("imagepath", {static_cast<long long>(pid)}, silent);
    if (silent && !ours(pid)) return {ImageRead::unreadable, ""};  // perhaps the world's, which cannot say
    if (r && *r != kUnknown) {
        if (*r == "NOPROCESS") return {};
        if (r->empty()) return {ImageRead::unreadable, ""};
        return {ImageRead::ok, *r};
    }
    if (!r && pid == PLAIN_DESKTOP_PID) return {ImageRead::ok, "C:\\Windows\\explorer.exe"};
    return local::image_path(pid);
}

// "pid:image" of each live simulated process, joined by ","; then the real programs started for this
// desktop. Nothing (the walk failed) while a world that answered here has gone silent.
std::optional<std::vector<ProcessEntry>> StandInPlatform::process_list() {
    std::vector<ProcessEntry> out;
    // Only the programs started for this desktop; a world that has gone silent lists nothing: the
    // walk failed, which is no empty desktop.
    const std::string desktop = local::desktop_address(endpoint_());
    bool silent = false;
    if (auto r = ask_noting_silence("processes", {}, silent)) {
        for (std::string_view rest = *r; !rest.empty();) {
            auto comma = rest.find(',');
            auto item = rest.substr(0, comma);
            auto colon = item.find(':');
            if (colon != std::string_view::npos)
                if (auto v = to_int(item.substr(0, colon)); v && *v > 0)
                    out.push_back({static_cast<Pid>(*v), wire::dec(item.substr(colon + 1))});
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    } else if (silent) {
        return std::nullopt;
    } else {
        out.push_back({PLAIN_DESKTOP_PID, kPlainImage});
    }
    for (auto& e : local::list(desktop)) out.push_back(std::move(e));
    return out;
}

// ---- keyboard ---------------------------------------------------------------------------------

unsigned StandInPlatform::send_input(const std::vector<KeyInput>& events) {
    if (events.empty()) return 0;
    std::vector<wire::Arg> args;
    args.reserve(events.size() * 3);
    for (const KeyInput& e : events) {
        args.emplace_back(static_cast<long long>(e.vk));
        args.emplace_back(static_cast<long long>(e.scan));
        args.emplace_back(static_cast<long long>(e.flags));
    }
    auto r = ask("input", args);
    if (!r) return static_cast<unsigned>(events.size());  // the plain desktop takes every event
    auto v = to_int(*r);
    return v && *v > 0 ? static_cast<unsigned>(*v) : 0;
}

unsigned StandInPlatform::map_virtual_key(unsigned code, unsigned map_type) {
    return map_type == 0 ? us_scan_code(code) : 0;
}

std::int16_t StandInPlatform::vk_key_scan(char16_t ch) { return us_vk_key_scan(ch); }

std::int16_t StandInPlatform::async_key_state(int vk) {
    auto r = ask("asynckey", {vk});
    if (!r) return 0;
    auto v = to_int(*r);
    return v ? static_cast<std::int16_t>(*v) : 0;
}

std::vector<std::int16_t> StandInPlatform::async_key_states(const std::vector<int>& vks) {
    std::vector<std::int16_t> out(vks.size(), 0);
    if (vks.empty()) return out;
    std::vector<wire::Arg> args(vks.begin(), vks.end());
    auto r = ask("asynckeys", args);
    if (!r) return out;
    return parse_key_states(*r, vks.size());
}

std::optional<std::vector<std::int16_t>> StandInPlatform::wait_key_states(const std::vector<int>& vks,
                                                                          const std::vector<std::int16_t>& seen,
                                                                          double timeout) {
    if (vks.empty() || seen.size() != vks.size()) return std::nullopt;
    const double bounded = std::clamp(timeout, 0.0, KEY_WAIT_LONGEST);
    std::vector<wire::Arg> args;
    args.reserve(1 + 2 * vks.size());
    args.emplace_back(static_cast<long long>(bounded * 1000.0));
    for (std::size_t i = 0; i < vks.size(); ++i) {
        args.emplace_back(vks[i]);
        args.emplace_back((static_cast<std::uint16_t>(seen[i]) & 0x8000u) ? 1 : 0);
    }
    auto r = ask_on(keys_, "keywait", args);
    if (!r) return std::nullopt;
    return parse_key_states(*r, vks.size());
}

void StandInPlatform::wake_key_waits() { wake(keys_); }

// ---- clipboard --------------------------------------------------------------------------------

std::uintptr_t StandInPlatform::global_alloc(unsigned /*flags*/, std::size_t bytes) {
    std::lock_guard g(mem_mu_);
    std::uintptr_t h = next_block_;
    next_block_ += 0x10;
    blocks_[h].assign(bytes, 0);
    return h;
}

void* StandInPlatform::global_lock(std::uintptr_t block) {
    std::lock_guard g(mem_mu_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return nullptr;
    return it->second.empty() ? nullptr : it->second.data();
}

bool StandInPlatform::global_unlock(std::uintptr_t block) {
    std::lock_guard g(mem_mu_);
    return blocks_.count(block) != 0;
}

void StandInPlatform::global_free(std::uintptr_t block) {
    std::lock_guard g(mem_mu_);
    blocks_.erase(block);
}

bool StandInPlatform::open_clipboard(Hwnd owner) {
    auto r = ask("clipopen", {hwnd_arg(owner)});
    return r ? *r == "1" : true;
}

bool StandInPlatform::empty_clipboard() {
    auto r = ask("clipempty");
    if (!r) {
        std::lock_guard g(mem_mu_);
        plain_clipboard_.reset();
        return true;
    }
    return *r == "1";
}

bool StandInPlatform::set_clipboard_data(unsigned format, std::uintptr_t block) {
    std::u16string units;
    {
        std::lock_guard g(mem_mu_);
        auto it = blocks_.find(block);
        if (it == blocks_.end()) return false;
        const auto& bytes = it->second;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (u == 0) break;
            units += u;
        }
    }
    std::string text = from_utf16(units);
    auto r = ask("clipset", {static_cast<long long>(format), text});
    bool ok = r ? *r == "1" : true;
    if (!r && format == 13) {
        std::lock_guard g(mem_mu_);
        plain_clipboard_ = text;
    }
    // The text now lives on the clipboard; the block is the clipboard's, and the stand-in lets it go.
    if (ok) global_free(block);
    return ok;
}

bool StandInPlatform::close_clipboard() {
    auto r = ask("clipclose");
    return r ? *r == "1" : true;
}

std::optional<std::string> StandInPlatform::clipboard_text() {
    auto r = ask("clipget");
    if (r) {
        if (r->starts_with("TEXT ")) return r->substr(5);
        return std::nullopt;
    }
    std::lock_guard g(mem_mu_);
    return plain_clipboard_;
}

// ---- session lock, power, speech ---------------------------------------------------------------

SessionInfo StandInPlatform::session_info() {
    SessionInfo s;
    auto r = ask("session");
    if (!r) {
        // The plain desktop's session: unlocked, in a 32-byte record.
        s.bound = s.ok = s.has_buffer = true;
        s.bytes = 32;
        s.data.assign(32, 0);
        s.data[16] = 1;
        return s;
    }
    auto w = words(*r);
    if (w.empty() || w[0] == "UNBOUND") return s;
    s.bound = true;
    if (w.size() < 4) return s;
    s.ok = w[0] == "1";
    s.has_buffer = w[1] == "1";
    auto bytes = to_int(w[2]);
    s.bytes = bytes && *bytes > 0 ? static_cast<std::uint32_t>(*bytes) : 0;
    std::string_view hex = w[3];
    for (std::size_t i = 0; i + 1 < hex.size() && s.data.size() < 32; i += 2) {
        unsigned v = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        s.data.push_back(static_cast<std::uint8_t>(v));
    }
    return s;
}

InputDesktop StandInPlatform::input_desktop() {
    InputDesktop d;
    auto r = ask("inputdesktop");
    if (!r) {
        d.opened = true;
        d.name = "Default";
        return d;
    }
    if (*r == "CLOSED") return d;
    d.opened = true;
    if (r->starts_with("NAME ")) d.name = r->substr(5);
    return d;
}

// No Windows power service here: the request is refused.
std::uint32_t StandInPlatform::set_thread_execution_state(std::uint32_t) { return 0; }

std::optional<PowerStatus> StandInPlatform::power_status() {
    auto r = ask("power");
    if (!r) {
        PowerStatus p;
        p.ac_line_status = 1;  // a desktop computer on mains, without a battery
        return p;
    }
    auto w = words(*r);
    if (w.size() < 6) return std::nullopt;
    long long v[6];
    for (int i = 0; i < 6; ++i) {
        auto x = to_int(w[i]);
        if (!x) return std::nullopt;
        v[i] = *x;
    }
    PowerStatus p;
    p.ac_line_status = static_cast<std::uint8_t>(v[0]);
    p.battery_flag = static_cast<std::uint8_t>(v[1]);
    p.battery_life_percent = static_cast<std::uint8_t>(v[2]);
    p.system_status_flag = static_cast<std::uint8_t>(v[3]);
    p.battery_life_time = static_cast<std::uint32_t>(v[4]);
    p.battery_full_life_time = static_cast<std::uint32_t>(v[5]);
    return p;
}

// No screen reader reads this machine's screen: what the world's desktop took is also shown on the
// console, so whoever watches a practice run hears it there. The world answers "0" (spoken) or the
// controller's error for a reader that is not running; an empty answer is an older world's "spoken".
std::optional<long> StandInPlatform::speak_text(std::string_view text) {
    auto r = ask_on(speech_, "speak", {text});
    if (!r.has_value()) return std::nullopt;
    console::print("[speak] " + std::string(text));
    if (r->empty()) return 0L;
    auto v = to_int(*r);
    return v ? static_cast<long>(*v) : 0L;
}

bool StandInPlatform::play_sound(const std::filesystem::path& wav, unsigned flags) {
    return ask("playsound", {wav.string(), static_cast<long long>(flags)}).has_value();
}

bool StandInPlatform::beep(unsigned frequency, unsigned duration_ms) {
    return ask("beep", {static_cast<long long>(frequency), static_cast<long long>(duration_ms)}).has_value();
}

// ---- the US English layout ---------------------------------------------------------------------

unsigned us_scan_code(unsigned vk) {
    static const std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    static const std::uint8_t numpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (vk >= 'A' && vk <= 'Z') return letters[vk - 'A'];
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk == '0') return 0x0B;
    if (vk >= 96 && vk <= 105) return numpad[vk - 96];
    if (vk >= 112 && vk <= 121) return 0x3B + (vk - 112);  // F1..F10
    switch (vk) {
        case 122: return 0x57;  // F11
        case 123: return 0x58;  // F12
        case 8: return 0x0E;
        case 9: return 0x0F;
        case 13: return 0x1C;
        case 16: case 160: return 0x2A;
        case 161: return 0x36;
        case 17: case 162: case 163: return 0x1D;
        case 18: case 164: case 165: return 0x38;
        case 19: return 0x45;   // Pause
        case 20: return 0x3A;
        case 27: return 0x01;
        case 32: return 0x39;
        case 33: return 0x49;
        case 34: return 0x51;
        case 35: return 0x4F;
        case 36: return 0x47;
        case 37: return 0x4B;
        case 38: return 0x48;
        case 39: return 0x4D;
        case 40: return 0x50;
        case 45: return 0x52;
        case 46: return 0x53;
        case 91: return 0x5B;
        case 92: return 0x5C;
        case 93: return 0x5D;
        case 106: return 0x37;
        case 107: return 0x4E;
        case 109: return 0x4A;
        case 110: return 0x53;
        case 111: return 0x35;
        case 144: return 0x45;
        case 145: return 0x46;
        case 186: return 0x27;
        case 187: return 0x0D;
        case 188: return 0x33;
        case 189: return 0x0C;
        case 190: return 0x34;
        case 191: return 0x35;
        case 192: return 0x29;
        case 219: return 0x1A;
        case 220: return 0x2B;
        case 221: return 0x1B;
        case 222: return 0x28;
        default: return 0;
    }
}

std::int16_t us_vk_key_scan(char16_t ch) {
    constexpr std::int16_t shift = 0x100;
    if (ch >= u'a' && ch <= u'z') return static_cast<std::int16_t>('A' + (ch - u'a'));
    if (ch >= u'A' && ch <= u'Z') return static_cast<std::int16_t>(shift | ('A' + (ch - u'A')));
    if (ch >= u'0' && ch <= u'9') return static_cast<std::int16_t>(ch);
    static const char16_t* shifted_digits = u")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (ch == shifted_digits[d]) return static_cast<std::int16_t>(shift | ('0' + d));
    struct Row {
        char16_t plain, shifted;
        std::int16_t vk;
    };
    static const Row rows[] = {{u'-', u'_', 189}, {u'=', u'+', 187}, {u'[', u'{', 219}, {u']', u'}', 221},
                               {u'\\', u'|', 220}, {u';', u':', 186}, {u'\'', u'"', 222}, {u',', u'<', 188},
                               {u'.', u'>', 190}, {u'/', u'?', 191}, {u'`', u'~', 192}};
    for (const Row& r : rows) {
        if (ch == r.plain) return r.vk;
        if (ch == r.shifted) return static_cast<std::int16_t>(shift | r.vk);
    }
    switch (ch) {
        case u' ': return 32;
        case u'\t': return 9;
        case u'\r': return 13;
        case u'\n': return 0x200 | 13;  // Ctrl+Enter, as Windows reports it
        case u'\b': return 8;
        case 0x1B: return 27;
        default: return -1;
    }
}

}  // namespace corvel::platform
