#include "speech/dispatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/spin_lock.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"
#include "session_log/session_log.h"
#include "speech/filter.h"
#include "speech/prefilter.h"
#include "speech/quick_index.h"

namespace corvel::speech {

namespace {

struct Entry {
    SpeechHandler handler;
    detail::Prefilter filter;
    bool scoped = false;  // a Subscription's: gone at the end of its scope
};

// A published list: the entries in registration order and their quick tests, indexed for the
// per-line pass.
struct HandlerList {
    std::vector<Entry> entries;
    detail::QuickIndex quick;

    void index() {
        std::vector<const detail::Prefilter*> filters;
        filters.reserve(entries.size());
        for (const Entry& e : entries) filters.push_back(&e.filter);
        quick = detail::QuickIndex(filters);
    }
};

// The last 50 lines in a fixed ring. A slot keeps what the transcript keeps of a line (at most
// session_log::KEPT_LINE_BYTES and a mark), so its storage stays small after a line of megabytes
// and no allocation happens once the slots have grown to the longest kept line.
class History {
public:
    void push(std::string_view text, double time) {
        std::size_t slot;
        if (count_ < HISTORY_SIZE) {
            slot = (head_ + count_) % HISTORY_SIZE;
            ++count_;
        } else {
            slot = head_;
            head_ = (head_ + 1) % HISTORY_SIZE;
        }
        std::string& kept = ring_[slot].text;
        if (text.size() <= session_log::KEPT_LINE_BYTES) {
            kept.assign(text);  // what append_kept keeps of a line this short, without the call
        } else {
            kept.clear();
            session_log::append_kept(kept, text);
        }
        ring_[slot].time = time;
    }
    void clear() { head_ = count_ = 0; }
    const std::string* newest() const { return count_ ? &ring_[(head_ + count_ - 1) % HISTORY_SIZE].text : nullptr; }
    template <class Fn>
    void each(Fn&& fn) const {  // oldest first
        for (std::size_t k = 0; k < count_; ++k) fn(ring_[(head_ + k) % HISTORY_SIZE]);
    }

private:
    std::array<Utterance, HISTORY_SIZE> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct State {
    std::mutex handlers_mu;  // guards the pointer; a published list is never changed
    std::shared_ptr<const HandlerList> handlers = std::make_shared<HandlerList>();
    std::atomic<std::uint64_t> version{0};  // bumped with every published list

    // Every dispatched line enters the history, so its newest entry is also the last spoken line.
    SpinLock history_mu;
    History history;
    std::atomic<double> last_dispatch_time{0.0};

    std::atomic<bool> running{false};
};

// Daemon threads dispatch until the process ends, so the state is never destroyed.
State& S() {
    static State& s = *new State;
    return s;
}

std::shared_ptr<const HandlerList> snapshot() {
    State& s = S();
    std::lock_guard g(s.handlers_mu);
    return s.handlers;
}

template <class Edit>
void edit_handlers(Edit edit) {
    State& s = S();
    std::lock_guard g(s.handlers_mu);
    auto next = std::make_shared<HandlerList>();
    next->entries = s.handlers->entries;
    edit(next->entries);
    next->index();
    s.handlers = std::move(next);
    s.version.fetch_add(1, std::memory_order_release);
}

// What a dispatching thread keeps between its lines. It keeps the list it used last and takes the
// lock only when a newer one was published; a dispatch nested in a handler's callback (inject from a
// handler) takes its own copy, so the outer one's list stays alive under it. Its outermost dispatch
// copies the line into `subject`, which that line's matches refer to (a callback that keeps its match
// keeps a copy of its own), so a line costs no allocation once the buffer has grown. One thread-local
// object, reached once a line: each reach of a thread-local with a destructor is a call.
struct ThreadState {
    std::shared_ptr<const HandlerList> list;
    std::uint64_t version = ~std::uint64_t{0};
    int depth = 0;
    std::string subject;
};

thread_local ThreadState t_state;

class DispatchDepth {
public:
    explicit DispatchDepth(ThreadState& t) : t_(t) { ++t_.depth; }
    ~DispatchDepth() { --t_.depth; }
    DispatchDepth(const DispatchDepth&) = delete;
    DispatchDepth& operator=(const DispatchDepth&) = delete;

private:
    ThreadState& t_;
};

const HandlerList& current_list(ThreadState& t, std::shared_ptr<const HandlerList>& own) {
    if (t.depth > 0) {
        own = snapshot();
        return *own;
    }
    State& s = S();
    if (s.version.load(std::memory_order_acquire) != t.version) {
        std::lock_guard g(s.handlers_mu);
        t.list = s.handlers;
        t.version = s.version.load(std::memory_order_relaxed);
    }
    return *t.list;
}

// The line as its matches refer to it. A nested dispatch (a handler that injects a line) gets a string
// of its own, so the outer line is never refilled under the outer line's later handlers, and so does
// a long line, so that the kept buffer never holds on to megabytes.
constexpr std::size_t kSubjectKeep = 4096;

const std::string& line_subject(ThreadState& t, std::string_view text, std::string& own) {
    if (t.depth != 1 || text.size() > kSubjectKeep) {
        own.assign(text);
        return own;
    }
    t.subject.assign(text);
    return t.subject;
}

// str.strip() white space among ASCII bytes (a non-ASCII edge goes the slow way).
bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f); }

bool needs_strip(std::string_view s) {
    if (s.empty()) return true;
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    return first >= 0x80 || last >= 0x80 || ascii_space(first) || ascii_space(last);
}

}  // namespace

void dispatch(std::string_view raw) {
    // ASCII white space comes off in place; only a non-ASCII edge needs the full Unicode strip.
    std::string_view text = raw;
    while (!text.empty() && ascii_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && ascii_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string stripped;
    if (needs_strip(text)) {
        stripped = text::strip(text);
        text = stripped;
    }
    if (text.empty()) return;
    State& s = S();
    double now = 0.0;
    {
        std::lock_guard g(s.history_mu);
        now = clock::monotonic();  // read under the lock: history times never decrease
        s.history.push(text, now);
    }
    // One clock reading serves both stamps: a reading costs as much as the rest of the bookkeeping.
    s.last_dispatch_time.store(now, std::memory_order_release);
    session_log::speech_line(text);  // never fails: the transcript is best effort
    ThreadState& t = t_state;
    std::shared_ptr<const HandlerList> own;
    const HandlerList& list = current_list(t, own);
    DispatchDepth nested(t);
    detail::LineView view(text);
    const detail::LineBits bits(view);
    const std::string* subject = nullptr;  // made for the first pattern searched
    std::string own_subject;
    // Blocks of 64 handlers: first the cheap test over the whole block at once, then, in
    // registration order, the candidates.
    for (std::size_t block = 0; block < list.quick.blocks(); ++block) {
        std::uint64_t candidates = list.quick.candidates(block, bits);
        while (candidates) {
            const Entry& e = list.entries[block * 64 + static_cast<std::size_t>(std::countr_zero(candidates))];
            candidates &= candidates - 1;
            try {
                if (!detail::literal_found(e.filter, view)) continue;
                if (!subject) subject = &line_subject(t, text, own_subject);
                e.handler.pattern->search_lent(*subject, *e.handler.callback);
            } catch (const ScriptExit&) {
                throw;
            } catch (...) {
                const ErrorDescription d = describe_current();
                logger::log("speech", "handler error:\n" + text::rstrip(d.full));
            }
        }
    }
}

void inject(std::string_view text) { dispatch(text); }

std::shared_ptr<const Regex> compile(std::string_view pattern, unsigned flags) {
    return std::make_shared<const Regex>(pattern, flags);
}

namespace {
void append_handler_entry(std::shared_ptr<const Regex> pattern, CallbackRef callback, bool scoped) {
    Entry e{{std::move(pattern), std::move(callback)}, {}, scoped};
    e.filter = detail::make_prefilter(e.handler.pattern->pattern(), e.handler.pattern->flags());
    edit_handlers([&](std::vector<Entry>& list) { list.push_back(std::move(e)); });
}
}  // namespace

void add_handler(std::shared_ptr<const Regex> pattern, CallbackRef callback) {
    append_handler_entry(std::move(pattern), std::move(callback), false);
}

std::shared_ptr<const Regex> add_handler(std::string_view pattern, Callback callback, unsigned flags) {
    auto re = compile(pattern, flags);
    add_handler(re, std::make_shared<const Callback>(std::move(callback)));
    return re;
}

std::function<Callback(Callback)> on_speech(std::string_view pattern, unsigned flags) {
    auto re = compile(pattern, flags);
    return [re](Callback callback) {
        add_handler(re, std::make_shared<const Callback>(callback));
        return callback;
    };
}

void remove_handler(const Regex& compiled) {
    const std::string source = compiled.pattern();
    edit_handlers([&](std::vector<Entry>& list) {
        std::erase_if(list, [&](const Entry& e) { return e.handler.pattern->pattern() == source; });
    });
}

void remove_handler(std::string_view pattern) { remove_handler(Regex(pattern, Regex::IGNORECASE)); }

void remove_callback(const CallbackRef& callback) {
    edit_handlers([&](std::vector<Entry>& list) {
        std::erase_if(list, [&](const Entry& e) { return e.handler.callback == callback; });
    });
}

Subscription::Subscription(std::shared_ptr<const Regex> pattern, CallbackRef callback)
    : callback_(std::move(callback)) {
    append_handler_entry(std::move(pattern), callback_, true);
}

Subscription::Subscription(std::string_view pattern, Callback callback, unsigned flags)
    : Subscription(compile(pattern, flags), std::make_shared<const Callback>(std::move(callback))) {}

Subscription::~Subscription() {
    try {
        remove_callback(callback_);
    } catch (const std::exception&) {
        // only an allocation failure could land here; a stale handler just fills a dead slot
        quiet_error_here("speech", "remove a handler at the end of its scope");
    }
}

void clear_handlers() {
    edit_handlers([](std::vector<Entry>& list) { list.clear(); });
}

std::size_t handler_count() { return snapshot()->entries.size(); }

std::size_t standing_handler_count() {
    const auto list = snapshot();
    return static_cast<std::size_t>(
        std::count_if(list->entries.begin(), list->entries.end(), [](const Entry& e) { return !e.scoped; }));
}

std::vector<SpeechHandler> handlers() {
    std::vector<SpeechHandler> out;
    for (const Entry& e : snapshot()->entries) out.push_back(e.handler);
    return out;
}

void replace_handlers(const std::vector<SpeechHandler>& list) {
    std::vector<Entry> next;
    for (const SpeechHandler& h : list)
        next.push_back({h, detail::make_prefilter(h.pattern->pattern(), h.pattern->flags())});
    edit_handlers([&](std::vector<Entry>& current) { current = std::move(next); });
}

std::string last_spoken() {
    State& s = S();
    std::lock_guard g(s.history_mu);
    const std::string* last = s.history.newest();
    return last ? *last : std::string();
}

double last_dispatch_time() { return S().last_dispatch_time.load(); }

void detail::forget_history() {
    auto& s = S();
    std::lock_guard g(s.history_mu);
    s.history.clear();
    s.last_dispatch_time.store(0.0, std::memory_order_release);
}

CORVEL_HOOK(recent_speech_hook, std::vector<std::string>(double), [](double within_seconds) {
    State& s = S();
    std::vector<std::string> out;
    std::lock_guard g(s.history_mu);
    const double cutoff = clock::monotonic() - within_seconds;
    s.history.each([&](const Utterance& u) {
        if (u.time >= cutoff) out.push_back(u.text);
    });
    return out;
})

std::vector<std::string> recent_speech(double within_seconds) { return recent_speech_hook()(within_seconds); }

std::vector<Utterance> utterances_since(double timestamp) {
    State& s = S();
    std::vector<Utterance> out;
    std::lock_guard g(s.history_mu);
    s.history.each([&](const Utterance& u) {
        if (u.time > timestamp) out.push_back(u);
    });
    return out;
}

std::optional<double> last_rx_age() { return agentlink::last_rx_age(); }

void start(std::string_view /*mode*/) {
    State& s = S();
    if (s.running.load() && agentlink::is_attached()) return;
    s.running.store(true);
    if (agentlink::start()) {
        logger::log("speech", "listening to the game through the in-game agent");
        apply_mute_setting();
    } else {
        // Said, not only logged: a blind user left at a silent start would wait for a game that is not there.
        const auto [host, port] = agentlink::endpoint();
        const std::string where = host + ":" + std::to_string(port);
        logger::log("speech",
                    "nothing answers on the agent port " + where + " yet — still trying. " +
                        agentlink::AGENT_CHECK_HINT,
                    {.also_speak = true,
                     .speak_text = "Nothing answers on the game agent port, " + host + " port " + std::to_string(port) +
                                   ". Check that the game is running, and the agent port in config.ini."});
    }
}

void stop() {
    S().running.store(false);
    agentlink::stop();
}

bool running() { return S().running.load(); }

CORVEL_STATE_RESETS("speech", nullptr, detail::forget_history)

}  // namespace corvel::speech
