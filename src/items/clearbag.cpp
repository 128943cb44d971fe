#include "items/clearbag.h"

#include <atomic>
#include <exception>
#include <string>

#include "actions/shop_quantity.h"
#include "logger/logger.h"
#include "speech/speech.h"

namespace corvel::items {

namespace {

struct State {
    std::atomic<bool> enabled{false};
};
State& state() {
    static State& s = *new State;  // never destroyed: the push thread may still call the handler at exit
    return s;
}

std::string room_text() {
    const std::optional<long long> room = bag_headroom();
    if (!room) return "the bag's remaining room is unknown";
    return "the bag has about " + std::to_string(*room) + " units of room left";
}

void on_overweight(const RegexMatch&) {
    if (!state().enabled.load()) return;
    if (actions::in_shop_quantity()) {
        actions::note_quantity_refused();
        try {
            logger::log("bag", "the order was refused \u2014 it would not fit in the bag. Not quitting: this is a shop "
                               "dialog, not a pickup in the field (" + room_text() + ").");
        } catch (const std::exception&) {  // the refusal is recorded; its log line is only a courtesy
        }
        return;
    }
    bag_full_response(true);
}

}  // namespace

void enable_clearbag() {
    state().enabled.store(true);
    speech::remove_handler(OVERWEIGHT_PATTERN);  // by pattern text: a second enable leaves one handler
    speech::add_handler(OVERWEIGHT_PATTERN, on_overweight);
}

void disable_clearbag() {
    state().enabled.store(false);
    speech::remove_handler(OVERWEIGHT_PATTERN);
}

bool clearbag_enabled() { return state().enabled.load(); }

}  // namespace corvel::items
