// The private-message auto-reply: one handler that filters and records, one thread per reply.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "actions/session_state.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "config/config.h"
#include "speech/dispatch.h"

namespace corvel::chat {

namespace {

struct AutoReplyState {
    std::mutex m;  // leaf, except across speech's registry in the switches
    std::shared_ptr<const Regex> handler;
    std::string text;
    std::string own_name;
    std::map<std::string, double> last;  // never pruned: a sender keeps its cooldown for the process
};

AutoReplyState& auto_reply_state() {
    static AutoReplyState& s = *new AutoReplyState;  // the handler may still run during exit
    return s;
}

// The message is the team-add phrase itself, which the team add answers.
bool is_team_phrase(const std::string& line) {
    if (text::lower(text::strip(config::get("team_auto_add", "true"))) == "false") return false;
    const std::string phrase = text::strip(config::get("team_add_phrase", "add to farm"));
    if (phrase.empty()) return false;
    return Regex(R"(says:\s*)" + regex_escape(phrase) + R"(\s*$)", Regex::IGNORECASE).search(line).has_value();
}

void on_private_message(const RegexMatch& m) {
    if (auto sender = accept_private_message(m.string(), text::strip(m.group_opt(1).value_or(""))))
        threads::start_daemon("corvel-auto-reply", [who = *sender] { do_auto_reply(who); });
}

}  // namespace

std::optional<std::string> accept_private_message(const std::string& line, const std::string& sender) {
    const double now = clock::monotonic();
    if (is_team_phrase(line)) return std::nullopt;
    if (actions::death_recovery_running()) return std::nullopt;
    const std::string key = text::lower(sender);
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    if (!s.own_name.empty() && key == s.own_name) return std::nullopt;
    if (now < auto_reply_suppress_until()) return std::nullopt;
    const auto it = s.last.find(key);
    if (it != s.last.end() && now - it->second < AUTO_REPLY_COOLDOWN) return std::nullopt;
    s.last[key] = now;  // recorded on acceptance, before anything is typed
    return sender;
}

void enable_auto_reply(const std::optional<std::string>& reply_text, const std::optional<std::string>& own_name) {
    std::string text_now = reply_text ? *reply_text : config::get("auto_reply_text", DEFAULT_REPLY);
    std::string own = text::lower(text::strip(own_name ? *own_name : config::get("char_name", "")));
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    s.text = std::move(text_now);
    s.own_name = std::move(own);
    if (s.handler) speech::remove_handler(*s.handler);
    s.handler = speech::add_handler(PRIVATE_MESSAGE_PATTERN, on_private_message, Regex::IGNORECASE);
}

void disable_auto_reply() {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    if (!s.handler) return;
    speech::remove_handler(*s.handler);
    s.handler.reset();
}

bool auto_reply_armed() {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    return s.handler != nullptr;
}

std::string auto_reply_text() {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    return s.text;
}

void set_auto_reply_text(std::string text) {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    s.text = std::move(text);
}

std::string auto_reply_own_name() {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    return s.own_name;
}

double auto_reply_last(const std::string& sender) {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    const auto it = s.last.find(text::lower(sender));
    return it == s.last.end() ? 0.0 : it->second;
}

void forget_auto_reply_senders() {
    auto& s = auto_reply_state();
    std::lock_guard g(s.m);
    s.last.clear();
}

CORVEL_STATE_RESETS("chat", nullptr, forget_auto_reply_senders)

}  // namespace corvel::chat
