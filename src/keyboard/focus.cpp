// The client's keyboard focus and its own map of held modifiers, through the agent.
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "keyboard/pause.h"
#include "logger/logger.h"

namespace corvel::keyboard {

namespace {

// The modifiers the client may still count as held, in the order they are tested. The right
// Windows key is not among them.
constexpr std::pair<const char*, int> kModifiers[] = {
    {"lctrl", 162}, {"rctrl", 163}, {"lalt", 164}, {"ralt", 165}, {"lshift", 160}, {"rshift", 161}, {"lwin", 91}};

std::string focus_state_now() {
    try {
        if (!agentlink::is_attached()) return {};
        auto r = agentlink::call("focus", {}, 5.0);
        return text::strip(r.value_or(""));
    } catch (const std::exception&) {  // no reading is the empty answer, by design without a log line
        return {};
    }
}

}  // namespace

CORVEL_HOOK(focus_state_hook, std::string(), focus_state_now)

std::string focus_state() { return focus_state_hook()(); }

std::string clear_stuck_modifiers() {
    try {
        if (!agentlink::is_attached()) return {};
        std::string reply;
        std::vector<std::string> released;
        {
            std::lock_guard g(key_lock());
            reply = agentlink::call("invoke", {"e", "toString"}, 5.0).value_or("");
            if (reply.find('=') == std::string::npos) return {};
            for (const auto& [name, code] : kModifiers) {
                if (reply.find(std::to_string(code) + "=") == std::string::npos) continue;
                press_vk(code, false);
                released.emplace_back(name);
            }
        }
        if (!released.empty())
            logger::log("keyboard", "the client still had " + text::join(released, "+") +
                                        " held down \u2014 let go of it before it could turn a potion key into a "
                                        "hotkey re-bind");
        return reply;
    } catch (const std::exception&) {  // modifiers are cleared freely and often: a failure says nothing
        return {};
    }
}

namespace {

bool submit_text_now() {
    if (detail::key_down_refused_here(13)) return false;  // the agent's Enter is a key like any other
    const std::string before = focus_state();
    if (agentlink::is_attached()) {
        try {
            std::string reply = agentlink::call("submit", {}, 5.0).value_or("");
            if (!reply.starts_with("OK")) {
                logger::log("keyboard", "the agent could not submit the line (" + (reply.empty() ? std::string("no reply") : reply) +
                                            ") \u2014 falling back to a plain Enter");
            } else {
                detail::sleep_for(0.25);
                const std::string after = focus_state();
                if (after != before || after.find("text=") == std::string::npos) {
                    const std::string account = reply.size() > 3 ? text::strip(reply.substr(3)) : std::string();
                    logger::log("keyboard", "Enter delivered to the focused field (" + account + "); box now: " + after);
                    return true;
                }
                logger::log("keyboard", "the field took the Enter but still holds the same text (" + after +
                                            ") \u2014 trying a plain Enter as well");
            }
        } catch (const std::exception& e) {
            logger::log("keyboard", std::string("submit through the agent raised ") + e.what() +
                                        " \u2014 falling back to a plain Enter");
        }
    }
    keypress("enter");
    detail::sleep_for(0.2);
    const std::string after = focus_state();
    if (before != "none" && after == before && after.find("text=") != std::string::npos) {
        logger::log("keyboard", "the line is STILL in the box after both routes (" + after + ")");
        return false;
    }
    return true;
}

}  // namespace

CORVEL_HOOK(submit_text_hook, bool(), submit_text_now)

bool submit_text() { return submit_text_hook()(); }

}  // namespace corvel::keyboard
