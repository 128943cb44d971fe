#include "items/overweight.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "actions/shop_quantity.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "items/bag_load.h"
#include "logger/logger.h"
#include "speech/speech.h"

namespace corvel::items {

namespace {

struct Switch {
    std::atomic<bool> enabled{false};
    std::mutex mu;  // leaf: the installed pattern, swapped whole
    std::shared_ptr<const Regex> handler;
};

Switch& sw() {
    static Switch& s = *new Switch;
    return s;
}

void drop_installed(Switch& s) {
    std::shared_ptr<const Regex> old;
    {
        std::lock_guard g(s.mu);
        old.swap(s.handler);
    }
    if (old) speech::remove_handler(*old);
}

}  // namespace

void enable_clearbag() {
    auto& s = sw();
    s.enabled.store(true);
    drop_installed(s);
    auto pattern = speech::add_handler(OVERWEIGHT_PATTERN, [](const RegexMatch&) { handle_overweight(); },
                                       Regex::IGNORECASE);
    std::lock_guard g(s.mu);
    s.handler = std::move(pattern);
}

void disable_clearbag() {
    auto& s = sw();
    s.enabled.store(false);
    drop_installed(s);
}

bool clearbag_enabled() { return sw().enabled.load(); }

void handle_overweight() {
    if (!sw().enabled.load()) return;
    if (actions::in_shop_quantity()) {
        actions::note_quantity_refused();
        try {
            const std::optional<long long> room = bag_headroom();
            const std::string room_text = room ? fmt::format("the bag has about {} units of room left", *room)
                                               : std::string("the bag's remaining room is unknown");
            logger::log("bag", "the order was refused \u2014 it would not fit in the bag. Not quitting: this is a shop "
                               "dialog, not a pickup in the field (" + room_text + ").");
        } catch (const std::exception&) {
            quiet_error_here("bag", "shop refusal line");
        }
        return;
    }
    bag_full_response(true);
}

CORVEL_STATE_RESETS("items", nullptr, disable_clearbag)

}  // namespace corvel::items
