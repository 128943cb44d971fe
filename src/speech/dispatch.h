#pragma once
// The speech stream: every line the game speaks passes dispatch() once, which records it (last line,
// speech transcript, a 50-line history) and calls every registered handler whose pattern is found in
// it, in registration order, on the calling thread (normally the agent's push reader).
//
//   auto h = speech::add_handler(R"(^You have (\d+) gold)", [](const RegexMatch& m) { note(m.group(1)); });
//   speech::dispatch("  You have 120 gold  ");   // handlers see "You have 120 gold"
//   speech::remove_handler(*h);                   // by the pattern's source text
//   { speech::Subscription armed("^Done", [&](const RegexMatch&) { done.set(); }); press(); done.wait(2.0); }
//
//   double mark = clock::monotonic();             // a menu walk: read the clock, make the game speak,
//   keyboard::keypress("down");                   // then collect every line since the mark
//   for (const auto& u : speech::utterances_since(mark)) ...
//
// Patterns are searched anywhere in the trimmed line, ignoring case unless the caller passes
// Regex::NONE. A handler that fails is logged under "speech" as "handler error:" with the full
// description and the next handler still runs; ScriptExit is not a handler failure and passes to the
// caller. The registry and history locks are held only for one list operation or copy, never
// together and never while a callback runs, so callbacks may register and remove handlers (their own
// included) and read the history. A change made during a dispatch takes effect from the next line.
// Callbacks delay every later line while they run: they must return quickly.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "base/regex.h"

namespace corvel::speech {

inline constexpr std::size_t HISTORY_SIZE = 50;

// One dispatched game line with the monotonic time it entered the history.
struct Utterance {
    std::string text;  // trimmed, never empty
    double time = 0.0;
};

using Callback = std::function<void(const RegexMatch&)>;
// A registration's callback; its address is the identity the waiters remove their handler by.
using CallbackRef = std::shared_ptr<const Callback>;

// One registration: the compiled pattern (searched anywhere in the line) and its callback.
struct SpeechHandler {
    std::shared_ptr<const Regex> pattern;
    CallbackRef callback;
};

// The game's line in (the agent's push reader calls it; Python's speech._dispatch): trim, record, fan
// out. Returns at once for a blank line.
void dispatch(std::string_view text);
// dispatch() on the calling thread, exactly as if the game had spoken the line.
void inject(std::string_view text);

// Compiles a speech pattern (ValueError when it does not compile).
std::shared_ptr<const Regex> compile(std::string_view pattern, unsigned flags = Regex::IGNORECASE);

// Compiles the pattern and appends the handler; the compiled pattern is returned.
std::shared_ptr<const Regex> add_handler(std::string_view pattern, Callback callback,
                                         unsigned flags = Regex::IGNORECASE);
// Appends an already compiled pattern with a callback whose identity the caller keeps.
void add_handler(std::shared_ptr<const Regex> pattern, CallbackRef callback);
// The decorator form: compiles at once; the returned function registers a callback and hands it back.
std::function<Callback(Callback)> on_speech(std::string_view pattern, unsigned flags = Regex::IGNORECASE);

// Removes every handler whose pattern has this source text (flags and callbacks play no part). A
// pattern text that does not compile is a ValueError and removes nothing.
void remove_handler(std::string_view pattern);
void remove_handler(const Regex& compiled);
// Removes every handler with this very callback, keeping the order of the others.
void remove_callback(const CallbackRef& callback);
void clear_handlers();
std::size_t handler_count();
// The handlers registered for good: all but the Subscriptions' (a query or a wait armed just now on
// another thread counts in handler_count, not here).
std::size_t standing_handler_count();
// A copy of the registry in calling order.
std::vector<SpeechHandler> handlers();
// Replaces the whole registry (tests put back what they found).
void replace_handlers(const std::vector<SpeechHandler>& list);

// A handler for the life of a scope: registered on construction, removed by the identity of its
// callback however the scope ends (an abort included), so a handler of the same pattern that someone
// else registered stays. Every temporary handler of the system is one of these.
class Subscription {
public:
    Subscription(std::shared_ptr<const Regex> pattern, CallbackRef callback);
    Subscription(std::string_view pattern, Callback callback, unsigned flags = Regex::IGNORECASE);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    CallbackRef callback_;
};

// The most recently dispatched line ("" before the first) and when it was dispatched (0.0: never).
std::string last_spoken();
double last_dispatch_time();
// Texts of the history entries stamped at or after now - within_seconds, oldest first.
std::vector<std::string> recent_speech(double within_seconds = 2.0);
// Tests: recent_speech goes through this hook; its fallback reads the history.
Hook<std::vector<std::string>(double within_seconds)>& recent_speech_hook();
// History entries stamped strictly after `timestamp`, oldest first.
std::vector<Utterance> utterances_since(double timestamp);

namespace detail {
// Tests: forgets every line of the history, so a repeated test never finds the previous round's lines.
void forget_history();
}  // namespace detail

// Seconds since the push channel last delivered anything; nullopt when it never has.
std::optional<double> last_rx_age();

// Opens the agent link (mode is accepted for older callers and ignored) and, when the agent answers,
// applies the mute preference. Returns at once when already running with the agent attached.
void start(std::string_view mode = "agent");
// Closes the agent link. Handlers, history and the last line stay.
void stop();
bool running();

}  // namespace corvel::speech
