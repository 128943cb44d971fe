#include "chat/broadcast.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "config/config.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"

namespace corvel::chat {

namespace {

struct BroadcastState {
    std::mutex m;  // leaf
    std::vector<std::string> list;
    double interval = BROADCAST_DEFAULT_MINUTES * 60.0;
    std::shared_ptr<threads::Thread> thread;
    std::atomic<bool> running{false};
    std::atomic<long long> generation{0};
};

BroadcastState& broadcast_state() {
    static BroadcastState& s = *new BroadcastState;  // the daemon thread may outlive main
    return s;
}

bool generation_current(long long generation) {
    auto& s = broadcast_state();
    return s.running.load() && s.generation.load() == generation;
}

}  // namespace

std::vector<std::string> broadcast_list() {
    auto& s = broadcast_state();
    std::lock_guard g(s.m);
    return s.list;
}

double broadcast_interval() {
    auto& s = broadcast_state();
    std::lock_guard g(s.m);
    return s.interval;
}

bool gang_recruit_running() { return broadcast_state().running.load(); }
long long gang_recruit_generation() { return broadcast_state().generation.load(); }

bool gang_recruit_alive() {
    auto& s = broadcast_state();
    std::lock_guard g(s.m);
    return s.thread && s.thread->is_alive();
}

bool broadcast_wait(double seconds, long long generation) {
    const double deadline = clock::monotonic() + seconds;
    while (generation_current(generation) && clock::monotonic() < deadline) {
        clock::sleep(BROADCAST_STEP);
        try {
            shared_state::check_abort();
        } catch (const ScriptExit&) {  // the run is aborted: this thread ends, silently, as it should
            return false;
        }
    }
    return generation_current(generation);
}

void gang_recruit_loop(long long generation) {
    if (!broadcast_wait(BROADCAST_FIRST_WAIT, generation)) return;
    std::size_t index = 0;
    while (generation_current(generation)) {
        const std::vector<std::string> list = broadcast_list();
        if (list.empty()) return;
        const std::string message = list[index % list.size()];
        ++index;
        const double first_attempt = clock::monotonic();
        const double give_up = first_attempt + BROADCAST_GIVE_UP;
        while (generation_current(generation)) {
            if (send_broadcast_hook()(message)) break;
            if (clock::monotonic() > give_up) {
                logger::log("chat", "broadcast skipped (busy): " + quoted_head(message, 40));
                break;
            }
            if (!broadcast_wait(BROADCAST_RETRY, generation)) return;
        }
        const double remaining = broadcast_interval() - (clock::monotonic() - first_attempt);
        if (!broadcast_wait(std::max(BROADCAST_MIN_GAP, remaining), generation)) return;
    }
}

void enable_gang_recruit(std::optional<double> interval_min) {
    std::vector<std::string> list;
    for (const auto& item : config::get_list("broadcast_messages", "|", {}, false))
        if (std::string m = text::strip(item); !m.empty()) list.push_back(std::move(m));
    auto& s = broadcast_state();
    {
        std::lock_guard g(s.m);
        s.list = list;
    }
    if (list.empty()) {
        logger::log("chat", "broadcaster: no broadcast_messages configured; off");
        return;
    }
    const std::string n = std::to_string(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        logger::log("chat", "broadcast " + std::to_string(i + 1) + "/" + n + " (" +
                                std::to_string(text::cp_length(list[i])) + " chars): " + text::repr(list[i]));
    const double minutes_given =
        interval_min ? *interval_min : static_cast<double>(config::get_int("broadcast_interval_min", BROADCAST_DEFAULT_MINUTES));
    const double whole = std::isfinite(minutes_given) ? std::trunc(minutes_given) : BROADCAST_DEFAULT_MINUTES;
    const double interval = std::max(static_cast<double>(BROADCAST_MIN_MINUTES), whole) * 60.0;
    long long generation = 0;
    {
        std::lock_guard g(s.m);
        s.interval = interval;
        if (s.running.load() && s.thread && s.thread->is_alive()) return;
        s.running.store(true);
        generation = s.generation.fetch_add(1) + 1;
        // Under the leaf mutex: start_daemon takes only the thread registry's leaf lock.
        s.thread = threads::start_daemon("corvel-gang-recruit", [generation] { gang_recruit_loop(generation); });
    }
    logger::log("chat", "broadcaster on: " + n + " messages in rotation, one every " +
                            std::to_string(static_cast<long long>(interval / 60.0)) + " min");
}

void disable_gang_recruit() { broadcast_state().running.store(false); }

namespace {
// A broadcaster a test left on, and its messages: a fresh process broadcasts nothing.
void reset_broadcast() {
    disable_gang_recruit();
    auto& s = broadcast_state();
    std::lock_guard g(s.m);
    s.list.clear();
    s.interval = BROADCAST_DEFAULT_MINUTES * 60.0;
}
}  // namespace

CORVEL_STATE_RESETS("chat", nullptr, reset_broadcast)

}  // namespace corvel::chat
