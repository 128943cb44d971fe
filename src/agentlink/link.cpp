// The agent link's request channels, its push reader and its life (start, stop, attach state).
//
// Each request channel is one TCP connection opened lazily with "HELLO rpc" and used by one request at
// a time. A time-out always drops the connection: the late reply could otherwise be read as the
// answer to the next request. The push reader is one daemon thread on its own connection
// ("HELLO events"); it hands every speech line to speech_line_hook (the speech dispatcher, once
// speech has loaded).
//
// Every start and stop bumps a generation number. A push reader remembers the generation it was
// started under and stops -- without dispatching another line or touching the link's flags -- as soon
// as the number moved on, and stop shuts its connection down so a reader blocked in a read wakes at
// once. So a stop followed by a start never leaves two readers dispatching the same lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "agentlink/agentlink.h"
#include "agentlink/push_watch.h"
#include "agentlink/link_internal.h"
#include "wire/wire.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "config/config.h"
#include "logger/logger.h"
#include "net/socket.h"

namespace corvel::agentlink {

void clear_mapid_cache();  // readers.cpp

CORVEL_HOOK(speech_line_hook, void(const std::string&), [](const std::string&) {})
CORVEL_HOOK(connected_hook, void(), [] {})
CORVEL_HOOK(push_lost_hook, void(), [] {})

// The abort check reads the run flag abort_script, so setting it ends the run on the script's thread.
CORVEL_HOOK(push_exit_hook, void(const ScriptExit&), [](const ScriptExit&) { config::set("abort_script", true); })

namespace {

void wake_push_reader();

using net::IoStatus;
using net::TcpSocket;
using SocketPtr = std::shared_ptr<TcpSocket>;

class Channel {
public:
    ~Channel() { close(); }

    std::optional<std::string> call(std::string_view method, const std::vector<Arg>& args, double timeout);

    // Drops the connection; safe from any thread while a request runs on it (that request then
    // fails as a socket error).
    void close() noexcept {
        SocketPtr old;
        {
            std::lock_guard g(sock_mu_);
            old.swap(sock_);
        }
        if (old) old->shutdown();
    }

    bool in_use() const { return in_use_.load(std::memory_order_acquire); }
    bool connected() const {
        std::lock_guard g(sock_mu_);
        return sock_ != nullptr;
    }

private:
    SocketPtr connect();

    std::mutex lock_;  // held for one whole request
    std::atomic<bool> in_use_{false};
    mutable std::mutex sock_mu_;  // guards sock_ only
    SocketPtr sock_;
};

struct State {
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};

    std::mutex pool_mu;
    std::vector<std::shared_ptr<Channel>> pool;

    std::atomic<std::uint64_t> next_id{0};

    std::mutex marks_mu;
    std::map<std::string, double, std::less<>> log_marks;

    // Life of the link: generation, the current push reader and its connection.
    std::mutex life_mu;
    std::condition_variable life_cv;  // wakes a reader pausing between attempts
    std::atomic<std::uint64_t> generation{0};
    std::shared_ptr<threads::Thread> events_thread;
    std::atomic<int> push_live{0};       // push connections greeted and reading
    bool push_wanted = false;            // under life_mu: a request got through while push was down

    std::mutex push_mu;
    SocketPtr push_sock;

    std::mutex dispatch_mu;  // one reader dispatches at a time

    std::atomic<double> last_event_rx{0.0};
    std::atomic<double> push_lost_at{0.0};  // the last end of a push connection or failed attempt; 0.0: never
    std::atomic<double> unanswered_since{0.0};  // the first refused attempt of this outage; 0.0: answering
    std::atomic<double> last_reattach{0.0};

    std::mutex sleep_mu;
    detail::BackoffSleep backoff_sleep;
};

State& S() {
    static State& s = *new State;
    return s;
}

// ---- request channels ---------------------------------------------------------------------------

SocketPtr Channel::connect() {
    close();
    auto [host, port] = endpoint();
    SocketPtr sock = TcpSocket::connect(host, port, CONNECT_TIMEOUT);
    if (!sock) return nullptr;
    sock->set_nodelay(true);
    sock->set_timeout(CONNECT_TIMEOUT);
    if (sock->send_all("HELLO rpc\n") != IoStatus::ok) return nullptr;
    std::string line;
    if (sock->read_line(line) != IoStatus::ok || !wire::ready_version(line)) return nullptr;
    std::lock_guard g(sock_mu_);
    sock_ = sock;
    return sock;
}

std::optional<std::string> Channel::call(std::string_view method, const std::vector<Arg>& args, double timeout) {
    std::lock_guard request(lock_);
    in_use_.store(true, std::memory_order_release);
    struct Release {
        std::atomic<bool>& f;
        ~Release() { f.store(false, std::memory_order_release); }
    } release{in_use_};

    SocketPtr sock;
    {
        std::lock_guard g(sock_mu_);
        sock = sock_;
    }
    if (!sock && !(sock = connect())) return std::nullopt;

    const std::uint64_t id = new_id();
    const std::string line = wire::request_line(id, method, args);
    const std::string id_text = std::to_string(id);
    // One deadline for the whole request, from the moment it is sent: lines that are not its reply
    // (pushed events, late replies, junk) must not keep it waiting past its time-out.
    const auto deadline = TcpSocket::deadline_in(timeout > 0 ? timeout : 0.0);

    IoStatus st = sock->send_all(line, deadline);
    std::string raw;
    while (st == IoStatus::ok) {
        st = sock->read_line_by(raw, deadline);
        if (st != IoStatus::ok) break;
        if (raw.empty() || raw.back() != '\n') {  // cut short by the agent closing: the rest of the reply is lost
            st = IoStatus::closed;
            break;
        }
        wire::ReplyVerdict v = wire::classify_reply(raw, id_text);
        if (v.kind == wire::ReplyVerdict::skip) continue;
        if (v.kind == wire::ReplyVerdict::failure) {
            log_every("agent", fmt::format("{} failed: {}", method, v.text), fmt::format("agent.err.{}", method), 60.0);
            return std::nullopt;
        }
        S().connected.store(true);
        if (S().push_live.load() == 0) wake_push_reader();
        return std::move(v.text);
    }
    if (st == IoStatus::timeout) {
        log_every("agent",
                  fmt::format("{} did not answer within {:.0f}s \u2014 dropping this channel and reconnecting", method,
                              timeout),
                  fmt::format("agent.timeout.{}", method), 30.0);
    }
    close();
    return std::nullopt;
}

std::shared_ptr<Channel> pick_channel() {
    State& s = S();
    std::lock_guard g(s.pool_mu);
    if (s.pool.empty()) return nullptr;
    for (auto& ch : s.pool)
        if (!ch->in_use()) return ch;
    return s.pool.front();
}

void close_pool(bool empty_it) {
    State& s = S();
    std::lock_guard g(s.pool_mu);
    for (auto& ch : s.pool) ch->close();
    if (empty_it) s.pool.clear();
}

// ---- push reader ----------------------------------------------------------------------------------

bool is_current(std::uint64_t gen) {
    State& s = S();
    return s.running.load() && s.generation.load() == gen;
}

// Makes the reader's connection the one stop() shuts down. False (nothing registered) when the reader
// is already stale.
bool register_push(const SocketPtr& sock, std::uint64_t gen) {
    State& s = S();
    std::lock_guard g(s.push_mu);
    if (!is_current(gen)) return false;
    s.push_sock = sock;
    return true;
}

void unregister_push(const SocketPtr& sock) {
    State& s = S();
    std::lock_guard g(s.push_mu);
    if (s.push_sock == sock) s.push_sock.reset();
}

void retire_push() {
    State& s = S();
    SocketPtr old;
    {
        std::lock_guard g(s.push_mu);
        old.swap(s.push_sock);
    }
    if (old) old->shutdown();
}

void bump_generation() {
    State& s = S();
    {
        std::lock_guard g(s.life_mu);
        s.generation.fetch_add(1);
    }
    s.life_cv.notify_all();
}

// A request just got through while the push channel was down: the agent is back, so the reader
// should not sit out the rest of its back-off (up to 15 s of speech lost).
void wake_push_reader() {
    State& s = S();
    {
        std::lock_guard g(s.life_mu);
        s.push_wanted = true;
    }
    s.life_cv.notify_all();
}

// The pause between two connection attempts; ends early when the reader's generation is over, and
// after its first second when a request got through meanwhile. That first second always passes, so
// an agent that answers requests but refuses the push greeting is tried once a second, not once a
// request.
void pause_between_attempts(std::uint64_t gen, double seconds) {
    State& s = S();
    detail::BackoffSleep hook;
    {
        std::lock_guard g(s.sleep_mu);
        hook = s.backoff_sleep;
    }
    const double real = clock::real_seconds(hook ? hook(seconds) : seconds);
    if (real <= 0.0) return;
    const auto begun = std::chrono::steady_clock::now();
    std::unique_lock lk(s.life_mu);
    s.life_cv.wait_until(lk, begun + std::chrono::duration<double>(std::min(real, 1.0)),
                         [&] { return !is_current(gen); });
    s.life_cv.wait_until(lk, begun + std::chrono::duration<double>(real),
                         [&] { return !is_current(gen) || s.push_wanted; });
}

// A speech handler ended the run on the push thread. The exit belongs to the script's thread, and
// leaving the read loop would deafen a link that still reads as attached: hand it to the abort
// check and read on.
void pass_exit_on(const ScriptExit& e) {
    try {
        logger::log("agent", "a speech handler ended the run (" + e.message + ") \u2014 passing it to the script");
        push_exit_hook()(e);
    } catch (const std::exception&) {
        quiet_error_here("agent", "pass a handler's exit on");
    } catch (const ScriptExit&) {
        // the run is ending already, which is what was asked; the reader must still read on
    }
}

void handle_event_line(std::string_view raw, std::uint64_t gen) {
    auto ev = wire::parse_event(raw);
    if (!ev) return;
    State& s = S();
    s.last_event_rx.store(clock::monotonic());
    if (ev->kind == "speech") {
        std::lock_guard g(s.dispatch_mu);
        if (!is_current(gen)) return;
        speech_line_hook()(ev->payload);
    } else if (ev->kind == "log") {
        logger::log("agent", ev->payload);
    }
}

enum class Outcome { failed, ended, stale };

// One connection of the push reader, from connecting to the end of its stream.
// `greeted` is set once the agent accepted the greeting.
Outcome push_session(std::uint64_t gen, const std::string& host, int port, bool& greeted) {
    SocketPtr sock = TcpSocket::connect(host, port, CONNECT_TIMEOUT);
    if (!sock) return Outcome::failed;
    if (!register_push(sock, gen)) return Outcome::stale;
    struct Unregister {
        const SocketPtr& sock;
        ~Unregister() { unregister_push(sock); }
    } unregister{sock};

    sock->set_nodelay(true);
    // The READY wait is bounded like the connect: an agent that accepts and never answers must not
    // hold the reader.
    sock->set_timeout(CONNECT_TIMEOUT);
    if (sock->send_all("HELLO events\n") != IoStatus::ok) return Outcome::failed;
    std::string line;
    if (sock->read_line(line) != IoStatus::ok) return is_current(gen) ? Outcome::failed : Outcome::stale;
    auto version = wire::ready_version(line);
    if (!version) return Outcome::failed;
    if (!is_current(gen)) return Outcome::stale;
    sock->set_timeout(-1);  // a silent game costs nothing

    // Marked before the line is said: whoever hears "connected" must find the link attached, and a
    // kill noted after the line must not be undone by a late mark.
    S().connected.store(true);
    S().unanswered_since.store(0.0);
    S().push_live.fetch_add(1);
    struct NotLive {
        ~NotLive() { S().push_live.fetch_sub(1); }
    } not_live;
    logger::log("agent", fmt::format("connected to the in-game agent {} on {}:{} \u2014 speech and game state are live",
                                     *version, host, port));
    greeted = true;
    try {
        connected_hook()();
    } catch (const ScriptExit& e) {
        pass_exit_on(e);
    } catch (const std::exception&) {
        quiet_error_here("agent", "tell the link's users it connected");
    }

    for (;;) {
        IoStatus st = sock->read_line(line);
        if (!is_current(gen)) return Outcome::stale;
        if (st == IoStatus::closed) return Outcome::ended;
        if (st != IoStatus::ok) return Outcome::failed;
        try {
            handle_event_line(line, gen);
        } catch (const ScriptExit& e) {
            pass_exit_on(e);
        } catch (const std::exception&) {
            // a line that fails (decoding, dispatcher, logger) is lost; reading goes on
            quiet_error_here("agent", "handle a pushed line");
        }
    }
}

void events_loop(std::uint64_t gen);

// The push reader's thread body. A reader that ends on an error leaves a link that can no longer
// hear the game: it must read as detached, so ensure_attached starts a new reader.
void run_reader(std::uint64_t gen) {
    try {
        events_loop(gen);
    } catch (...) {
        if (is_current(gen)) S().connected.store(false);
        throw;
    }
}

void events_loop(std::uint64_t gen) {
    double backoff = 1.0;
    bool announced_down = false;
    State& s = S();
    while (is_current(gen)) {
        {
            std::lock_guard g(s.life_mu);
            s.push_wanted = false;  // this attempt answers any request that got through before it
        }
        auto [host, port] = endpoint();
        bool greeted = false;
        Outcome out = push_session(gen, host, port, greeted);
        if (out == Outcome::stale || !is_current(gen)) return;
        s.push_lost_at.store(clock::monotonic());
        // Before the users hear of the loss: an attempt that found nobody there is an agent not answering.
        if (out == Outcome::failed && s.unanswered_since.load() == 0.0) s.unanswered_since.store(clock::monotonic());
        quietly("agent", "tell the link's users the push line is gone", [] { push_lost_hook()(); });
        if (greeted) {  // a working connection: the next outage is a new one, and pauses start over
            announced_down = false;
            backoff = 1.0;
        }
        if (out == Outcome::failed) {
            if (!announced_down) {
                log_every("agent",
                          fmt::format("the in-game agent is not answering on {}:{}. {}", host, port, AGENT_CHECK_HINT),
                          "agent.down", 120.0);
                announced_down = true;
            }
            s.connected.store(false);
        }
        if (!is_current(gen)) return;
        pause_between_attempts(gen, backoff);
        backoff = std::min(backoff * 2.0, 15.0);
    }
}

}  // namespace

// ---- request layer ---------------------------------------------------------------------------------

std::pair<std::string, int> endpoint() {
    try {
        std::string host = config::get("agent_host", HOST);
        if (host.empty()) host = HOST;
        // Read without the typed read's report: a port that is no port is the start's to say, once, and
        // the bot then does not start; no default port is said to be in use for it.
        long long port = PORT;
        if (const std::optional<std::string> raw = config::get("agent_port"); raw && !text::strip(*raw).empty())
            port = text::parse_int(*raw).value_or(PORT);
        if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max()) port = -1;
        return {host, static_cast<int>(port)};
    } catch (const std::exception&) {
        return {HOST, PORT};  // unreadable settings mean the default address; the outage line says the rest
    }
}

std::uint64_t new_id() { return S().next_id.fetch_add(1) + 1; }

void log_every(std::string_view tag, std::string_view msg, std::string_view key, double gap) {
    const double now = clock::monotonic();
    State& s = S();
    {
        std::lock_guard g(s.marks_mu);
        auto it = s.log_marks.find(key);
        double last = it == s.log_marks.end() ? 0.0 : it->second;
        if (now - last < gap) return;
        if (it == s.log_marks.end())
            s.log_marks.emplace(std::string(key), now);
        else
            it->second = now;
    }
    try {
        logger::log(tag, msg);
    } catch (const std::exception&) {
        quiet_error_here("agent", "write a throttled line");
    }
}

std::optional<std::string> call(std::string_view method, const std::vector<Arg>& args, double timeout) {
    try {
        if (!S().running.load()) return std::nullopt;
        auto ch = pick_channel();
        if (!ch) return std::nullopt;
        return ch->call(method, args, timeout);
    } catch (const std::exception&) {
        quiet_error_here("agent", "send a request");  // a request never raises into its caller
        return std::nullopt;
    }
}

// ---- link life -------------------------------------------------------------------------------------

CORVEL_HOOK(is_attached_hook, bool(), [] {
    State& s = S();
    return s.connected.load() && s.running.load();
})

bool is_attached() { return is_attached_hook()(); }

bool running() { return S().running.load(); }
bool connected() { return S().connected.load(); }
double last_event_rx() { return S().last_event_rx.load(); }
double unanswered_since() { return S().unanswered_since.load(); }

CORVEL_HOOK(push_lost_since_hook, bool(double), [](double since) {
    State& s = S();
    if (!s.running.load()) return false;  // no link was wanted: nothing was lost
    return s.push_live.load() == 0 || s.push_lost_at.load() >= since;
})

namespace {
// A ping can be answered before the push reader's greeting is (it runs on its own thread, slower under
// load). Whoever is told the link started goes on to press keys and wait for the game's spoken reply,
// which only the push reader hears: so start returns once it reads, within the same probe window.
template <class TimePoint>
void await_push_reader(std::uint64_t gen, TimePoint deadline) {
    while (S().push_live.load() == 0 && is_current(gen) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
}  // namespace

bool start() {
    State& s = S();
    std::uint64_t gen = 0;
    bool reuse_reader = false;
    std::exception_ptr no_reader;
    {
        std::unique_lock lk(s.life_mu);
        bool alive = s.events_thread && s.events_thread->is_alive();
        if (s.running.load() && alive) {
            if (is_attached()) return true;
            // Dropped (the game was killed): the reader lives on, so only ask until a reply comes.
            reuse_reader = true;
            gen = s.generation.load();
        } else {
            s.running.store(true);
            gen = s.generation.fetch_add(1) + 1;
            {
                std::lock_guard g(s.pool_mu);
                s.pool.clear();  // old channels close when their last request lets go of them
                for (int i = 0; i < POOL_SIZE; ++i) s.pool.push_back(std::make_shared<Channel>());
            }
            retire_push();  // a connection an older reader may still hold
            try {
                s.events_thread = threads::start_daemon("corvel-agent-events", [gen] { run_reader(gen); });
            } catch (const std::exception&) {
                s.events_thread.reset();  // no reader this time; the next start tries again
                no_reader = std::current_exception();
            }
        }
    }
    if (!reuse_reader) s.life_cv.notify_all();
    if (no_reader) {  // said outside the life lock
        try {
            std::rethrow_exception(no_reader);
        } catch (const std::exception&) {
            quiet_error_here("agent", "start the push reader");
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(3.0);
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = call("ping", {}, 1.0);
        if (r && !r->empty()) {
            await_push_reader(gen, deadline);
            return true;
        }
        if (!is_current(gen)) return false;  // stopped meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

void stop() {
    State& s = S();
    s.running.store(false);
    s.connected.store(false);
    s.push_lost_at.store(clock::monotonic());  // a start after this stop hears the game anew
    s.unanswered_since.store(0.0);              // nothing is wanted of the agent now
    bump_generation();
    retire_push();
    close_pool(true);
}

bool ensure_attached(std::optional<double> probe_every) {
    try {
        if (is_attached()) return true;
        const double every = probe_every.value_or(REATTACH_EVERY);
        const double now = clock::monotonic();
        State& s = S();
        if (now - s.last_reattach.load() < every) return false;
        s.last_reattach.store(now);
        start();
        return is_attached();
    } catch (const std::exception&) {
        quiet_error_here("agent", "re-attach");
        return false;
    }
}

bool read_gate_closed() { return !is_attached(); }

void note_game_killed() {
    S().connected.store(false);
    clear_mapid_cache();
    close_pool(false);
}

std::optional<double> last_rx_age() {
    double last = S().last_event_rx.load();
    if (last == 0.0) return std::nullopt;
    return clock::monotonic() - last;
}

CORVEL_HOOK(attach_enumerate_only_hook, bool(), [] { return start(); })

bool attach_enumerate_only() { return attach_enumerate_only_hook()(); }
bool attach_and_spoof() { return start(); }
void detach() { stop(); }
void rpc_refresh_target() {}

namespace detail {

void set_backoff_sleep(BackoffSleep sleep) {
    State& s = S();
    std::lock_guard g(s.sleep_mu);
    s.backoff_sleep = std::move(sleep);
}

std::vector<bool> pool_connected() {
    State& s = S();
    std::lock_guard g(s.pool_mu);
    std::vector<bool> out;
    for (auto& ch : s.pool) out.push_back(ch->connected());
    return out;
}

std::uint64_t generation() { return S().generation.load(); }

bool events_reader_alive() {
    State& s = S();
    std::lock_guard g(s.life_mu);
    return s.events_thread && s.events_thread->is_alive();
}

void reset_throttles() {
    State& s = S();
    {
        std::lock_guard g(s.marks_mu);
        s.log_marks.clear();
    }
    s.last_reattach.store(0.0);
}

void forget_last_event_rx() { S().last_event_rx.store(0.0); }

}  // namespace detail

// A fresh process has no link: a test that started one and did not stop it would leave its push reader
// reconnecting under the next test (its "not answering" line, its lost connections read as an outage).
CORVEL_STATE_RESETS("agentlink", nullptr, [] {
    if (running()) stop();
    detail::reset_throttles();
    detail::forget_last_event_rx();
    S().unanswered_since.store(0.0);
})

}  // namespace corvel::agentlink
