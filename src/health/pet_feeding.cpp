// Pet feeding: the amiability from T, the food key when it is low, the confirming T, and after three
// unconfirmed feedings the rice-roll verdict (later_steps.h).
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "health/hooks.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/health.h"
#include "health/later_steps.h"
#include "health/pets.h"
#include "health/rearm.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"

namespace corvel::health {

namespace {

constexpr double kFoodGate = 10.0;
constexpr double kRetryAfter = 10.0;

// The integer part of the amiability field; none without a reply or without the field. Both reads go
// through here, so a rise inside one integer (65.2 to 65.9) is no confirmation.
std::optional<long long> read_amiability() {
    std::optional<RegexMatch> t;
    {
        std::lock_guard g(shared_state::query_lock);
        t = speech::query("t", pet_t_pattern(), 1.0);
    }
    if (!t || !t->matched(3)) return std::nullopt;
    const auto v = text::parse_float(t->group(3));
    if (!v) return std::nullopt;
    return static_cast<long long>(std::floor(*v));
}

void three_failures() {
    auto& s = detail::state();
    s.pet_feed_failures = 0;
    long long rolls = -1;
    {
        std::lock_guard g(shared_state::info_lock);
        rolls = s.rice_roll_available;
    }
    const long long roll_min = config::get_int("restock_rice_roll_min", 10);
    if (pet_feed_failure_action(false, rolls, roll_min) == "have_food") {
        logger::log("health", fmt::format("three unconfirmed feedings, but the bag holds {} rice rolls (minimum {}) "
                                          "\u2014 the food is not the problem, so no trip is booked",
                                          rolls, roll_min));
        return;
    }
    try {
        request_grocer_restock_hook()({"rolls"});
        const std::string how_many = rolls >= 0 ? std::to_string(rolls) : std::string("an unknown number of");
        logger::log("health",
                    "three unconfirmed feedings and only " + how_many + " rice rolls \u2014 requested a grocer rice-roll restock",
                    {.also_speak = true, .speak_text = std::string("Pet feeding keeps failing. Booking a rice roll restock.")});
    } catch (const std::exception&) {
        // Silent by design: the counter is already 0 and the quick retry stands, so the next three
        // failures ask again.
    }
}

}  // namespace

void pet_feeding(LoopContext& ctx, double now) {
    auto& s = detail::state();
    ctx.last_food_check = now;
    ctx.pet_food_timeout = config::get_float("pet_food_timeout", 300.0);
    const auto read = read_amiability();
    long long food;
    {
        std::lock_guard g(shared_state::info_lock);
        if (read) s.pet_food_current = *read;
        food = s.pet_food_current;
    }
    const long long min_food = config::get_int("pet_min_food", 70);
    if (!read || food >= min_food || !s.pet_food_ready || text::strip(ctx.pet_food_key).empty()) return;
    keyboard::keypress(ctx.pet_food_key);
    s.pet_food_ready = false;
    rearm_after(kFoodGate, &reset_pet_food);
    clock::sleep(1.0);
    const auto after = read_amiability();
    if (after && *after > food) {
        {
            std::lock_guard g(shared_state::info_lock);
            s.pet_food_current = *after;
        }
        s.pet_feed_failures = 0;
        logger::log("health", fmt::format("pet feeding confirmed: amiability {} -> {}", food, *after));
        return;
    }
    if (pet_on_respawn_cooldown()) {
        tlog("pet_feed_cd", 120.0,
             "pet feeding did not confirm because the pet is on its respawn cooldown, not because we are out of food "
             "\u2014 waiting for it to come back");
        return;
    }
    const int n = ++s.pet_feed_failures;
    ctx.last_food_check = now - ctx.pet_food_timeout + kRetryAfter;
    logger::log("health", fmt::format("pet feeding NOT confirmed ({}/3) \u2014 retrying soon", n));
    if (n >= 3) three_failures();
}

}  // namespace corvel::health
