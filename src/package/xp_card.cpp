#include "package/xp_card.h"

#include <exception>
#include <optional>

#include "actions/coordination.h"
#include "actions/panel_summary.h"
#include "actions/row_walk.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "package/run_control.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "speech/filter.h"
#include "speech/waiters.h"
#include "shared_state/errands.h"

namespace corvel::package {

namespace {

const Regex& xp_remaining_re() {
    static const Regex& re =
        *new Regex(R"((\d+\s*hours?\s*\d+\s*minutes?\s*\d+\s*seconds?)\s*remaining)", Regex::IGNORECASE);
    return re;
}

void xp_log(const std::string& message) { logger::log("xpcard", message); }

// The panel's rows: the first row each key drew, "" for a silent key or a stand-down.
class CardRows {
public:
    std::string next() {
        const actions::KeyRows heard = walk_.press();
        return heard.silent() ? std::string() : heard.first();
    }

private:
    actions::RowWalk walk_{{.key = "s", .sleep = XP_CARD_STEP}};
};

enum class CardFlow { pause, resume };

// What the game says at Enter on a running row, before its confirm box speaks any row.
constexpr const char* kPauseQuestion = "are you sure you want to pause|deducted by one minute";

const Regex& pause_question_re() {
    static const Regex& re = *new Regex(kPauseQuestion, Regex::IGNORECASE);
    return re;
}

bool open_panel_for_card() {
    const double timeout = config::get_float("fusion_panel_timeout", 6.0);
    if (actions::query_panel_summary(actions::PANEL_KEY, timeout)) return true;
    keyboard::keypress("esc");
    clock::sleep(0.5);
    if (actions::query_panel_summary(actions::PANEL_KEY, timeout)) return true;
    xp_log("the character panel did not open (no summary line) \u2014 not scrolling, because s would walk the character");
    return false;
}

enum class ConfirmStep { pressed, not_found, stood_down };

// Enter on the running row, then "s" down the confirm box until a key's own row is Confirm, and
// Enter there. The box answers as slowly as it asks: each key is listened for as long as the question
// was, since a row said after the next key went down would be taken for that key's and put Enter on
// the row above the one heard.
ConfirmStep confirm_pause() {
    (void)speech::query("enter", kPauseQuestion, XP_CARD_CONFIRM_WAIT);
    actions::RowWalk walk({.key = "s",
                           .sleep = XP_CARD_STEP,
                           .row_wait = XP_CARD_CONFIRM_WAIT,
                           .is_row = [](const speech::Utterance& u) {
                               return !speech::is_pollution(u.text) && !pause_question_re().search(u.text);
                           }});
    for (int step = 0; step < XP_CARD_CONFIRM_STEPS; ++step) {
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) return ConfirmStep::stood_down;
        if (heard.silent() || text::lower(heard.last()).find("confirm") == std::string::npos) continue;
        keyboard::keypress("enter");
        clock::sleep(XP_CARD_STEP);
        return ConfirmStep::pressed;
    }
    return ConfirmStep::not_found;
}

// The card's row read afresh after the box closed: the panel shut, opened again and scanned, so
// that only a pause the panel shows is reported. `panel_open` follows what the keys left open.
std::pair<std::optional<std::string>, std::string> reread_card(bool& panel_open) {
    keyboard::keypress("esc");
    panel_open = false;
    clock::sleep(0.2);
    if (!open_panel_for_card()) return {std::nullopt, ""};
    panel_open = true;
    return scan_to_xp_card();
}

// What a flow does once the panel is open on its summary line.
bool pause_on_open_panel(bool& panel_open) {
    auto [state, line] = scan_to_xp_card();
    if (!state) {
        xp_log("no XP-card row on the panel \u2014 is a card actually started?");
        return false;
    }
    if (*state == "paused") {
        set_xp_card_state("paused");
        return true;
    }
    for (int attempt = 1;; ++attempt) {
        const ConfirmStep step = confirm_pause();
        if (step == ConfirmStep::stood_down) {
            xp_log("pause left unconfirmed: a death or a relaunch took the keys \u2014 the card may still be running");
            return false;
        }
        if (step == ConfirmStep::not_found) {
            xp_log("pause confirmation row not found \u2014 the card may still be running");
            return false;
        }
        const auto [now_state, now_line] = reread_card(panel_open);
        if (!now_state) {
            xp_log("the XP-card row was not heard again after Confirm \u2014 the card may still be running");
            return false;
        }
        if (*now_state == "paused") break;
        if (attempt >= XP_CARD_PAUSE_TRIES) {
            xp_log("the card still runs after Confirm \u2014 not paused");
            return false;
        }
        xp_log("the card still runs after Confirm \u2014 trying once more");
    }
    set_xp_card_state("paused");
    logger::log("xpcard", "XP card PAUSED (" + xp_card_remaining(line) + " left)",
                {.also_speak = true, .speak_text = std::string("XP card paused.")});
    return true;
}

bool resume_on_open_panel() {
    auto [state, line] = scan_to_xp_card();
    if (!state) {
        set_xp_card_absent_until(clock::monotonic() + XP_CARD_ABSENT_BACKOFF);
        xp_log("no XP-card row on the panel \u2014 not looking again for " +
               std::to_string(static_cast<long long>(XP_CARD_ABSENT_BACKOFF / 60.0)) +
               " min (opening the panel every few seconds is heard in-game)");
        return false;
    }
    if (*state == "running") {
        set_xp_card_state("running");
        return true;
    }
    keyboard::keypress("enter");
    clock::sleep(XP_CARD_STEP);
    set_xp_card_state("running");
    logger::log("xpcard", "XP card RESUMED (" + xp_card_remaining(line) + " left)",
                {.also_speak = true, .speak_text = std::string("XP card resumed.")});
    return true;
}

// The frame both flows share: the query lock, the menu pause, the panel opened, the flow, then the
// keyboard handed back on every way out; the lock is given back before the pause.
bool card_frame(CardFlow flow, std::optional<double> lock_timeout) {
    if (shared_state::is_death_recovering()) return false;
    RLock& query = shared_state::query_lock;
    if (!query.acquire(true, lock_timeout ? *lock_timeout : -1.0)) {
        xp_log("skipped: the game was busy and this is a shutdown path \u2014 not waiting");
        return false;
    }
    struct Held {
        RLock& lock;
        std::optional<shared_state::BackgroundPause> pause;
        ~Held() {
            lock.release();
            pause.reset();
        }
    } held{query, std::nullopt};
    held.pause.emplace();
    bool panel_open = false;
    bool result = false;
    try {
        panel_open = open_panel_for_card();
        if (panel_open) result = flow == CardFlow::pause ? pause_on_open_panel(panel_open) : resume_on_open_panel();
    } catch (...) {
        try {
            (void)actions::hand_back_the_keyboard(panel_open ? 1 : 0, "closing the XP card's panel");
        } catch (...) {
            // The flow's own error is the one that leaves.
        }
        throw;
    }
    (void)actions::hand_back_the_keyboard(panel_open ? 1 : 0, "closing the XP card's panel");
    return result;
}

}  // namespace

std::pair<std::optional<std::string>, std::string> scan_to_xp_card(int max_steps) {
    CardRows rows;
    for (int step = 0; step < max_steps; ++step) {
        const std::string line = rows.next();
        const std::string lowered = text::lower(line);
        if (lowered.find("% exp bonus") == std::string::npos) continue;
        const bool paused =
            lowered.find("paused") != std::string::npos || lowered.find("press to resume") != std::string::npos;
        return {std::string(paused ? "paused" : "running"), line};
    }
    return {std::nullopt, ""};
}

std::string xp_card_remaining(std::string_view line) {
    if (auto m = xp_remaining_re().search(line)) return m->group(1);
    return "?";
}

bool xp_card_pause(std::optional<double> lock_timeout) { return card_frame(CardFlow::pause, lock_timeout); }

bool xp_card_resume(std::optional<double> lock_timeout) {
    if (shared_state::is_death_recovering()) return false;
    if (clock::monotonic() < xp_card_absent_until()) return false;
    return card_frame(CardFlow::resume, lock_timeout);
}

void xp_card_auto(bool running) {
    if (!config::get_bool("use_xp_card", false)) return;
    const std::string wanted = running ? "running" : "paused";
    if (xp_card_state() == wanted) return;
    Lock& valve = xp_card_lock();
    if (!valve.acquire(false)) return;
    struct Release {
        Lock& lock;
        ~Release() { lock.release(); }
    } release{valve};
    const double now = clock::monotonic();
    if (!running && now - xp_card_last_flow() < XP_CARD_PAUSE_GAP) return;
    set_xp_card_last_flow(now);  // stamped before the flow: a flow that fails still paces the next
    try {
        if (running)
            (void)xp_card_resume();
        else
            (void)xp_card_pause();
    } catch (const std::exception&) {
        // The valve runs on patrol turns and before interludes: a failed card flow must not end them.
        quiet_error_here("xpcard", running ? "resume the XP card" : "pause the XP card");
    }
}

}  // namespace corvel::package
