// The pet's T reply shape, its absence test, the pet-killed and countdown lines, the re-summon
// worker and its switch (pets.h).
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/pets.h"
#include "health/readings.h"
#include "health/state_internal.h"
#include "logger/logger.h"
#include "navigation/hooks.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"

namespace corvel::health {

namespace {

constexpr std::string_view kHealerT = R"(^(s\d+\s+e\d+);(\d+\.?\d*)(?:;(\d+\.?\d*))?$)";
constexpr std::string_view kNumericT = R"(^(\d+);(\d+\.?\d*)(?:;(\d+\.?\d*))?$)";
constexpr double kCountdownMax = 3600.0;
constexpr double kHoldOffMargin = 15.0;

std::string pet_name_sought() { return text::lower(text::strip(config::get("pet_name", ""))); }

// A snapshot entry is the pet when its name is the pet's, or the pet's followed by a blank (then
// "belongs to" and the owner).
bool names_pet(std::string_view entry, const std::string& pet) {
    const std::string n = text::lower(text::strip(entry));
    return n == pet || (n.size() > pet.size() && text::starts_with(n, pet) && n[pet.size()] == ' ');
}

}  // namespace

CORVEL_HOOK(pet_thread_start_hook, std::shared_ptr<threads::Thread>(std::string, std::function<void()>),
            [](std::string name, std::function<void()> body) { return threads::start_daemon(std::move(name), std::move(body)); })

std::string pet_t_pattern() {
    const bool healer = text::lower(text::strip(config::get("character_type", ""))) == "healer" ||
                        config::get_bool("healer", false);
    return std::string(healer ? kHealerT : kNumericT);
}

std::optional<long long> pet_hp_from_memory() {
    const std::string pet = pet_name_sought();
    if (pet.empty()) return std::nullopt;
    try {
        const auto snap = navigation::snap_cached_hook()(1.0, true, "mobsnap");
        if (!snap) return std::nullopt;
        for (const auto& o : snap->others)
            if (names_pet(o.name, pet)) return o.hp >= 0 ? std::optional<long long>(o.hp) : std::nullopt;
        for (const auto& m : snap->mobs)
            if (names_pet(m.name, pet)) return m.hp >= 0 ? std::optional<long long>(m.hp) : std::nullopt;
    } catch (const std::exception&) {
        quiet_error_here("health", "pet HP from the snapshot");  // the snapshot cannot tell
    }
    return std::nullopt;
}

void note_pet_hp_from_snapshot(long long hp) {
    if (hp <= 0) return;  // missing from a snapshot is no proof of death
    note_pet_hp(hp);
    auto& s = detail::state();
    {
        std::lock_guard g(shared_state::info_lock);
        s.pet_hp_current = hp;
    }
    s.pet_read_fresh_t = clock::monotonic();
    s.pet_zero_polls = 0;
}

bool pet_seen_absent() {
    const std::string pet = pet_name_sought();
    if (pet.empty()) return false;
    auto& s = detail::state();
    try {
        const auto snap = navigation::snap_cached_hook()(2.0, false, "mobsnap");
        // No snapshot, or an empty one: mob vision is unavailable, which never means the pet is gone.
        if (!snap || (snap->others.empty() && snap->mobs.empty())) return false;
        for (const auto& o : snap->others)
            if (names_pet(o.name, pet)) return (s.pet_absent_scans = 0, false);
        for (const auto& m : snap->mobs)
            if (names_pet(m.name, pet)) return (s.pet_absent_scans = 0, false);
    } catch (const std::exception&) {
        quiet_error_here("health", "pet absence test");  // proves nothing, counts nothing
        return false;
    }
    return ++s.pet_absent_scans >= PET_ABSENT_SCANS;
}

void on_pet_cd_row(const RegexMatch& m) {
    const std::string pet = pet_name_sought();
    if (pet.empty() || text::lower(text::strip(m.group(1))) != pet) return;  // another pet's row
    const auto mins = m.matched(2) ? text::parse_int(m.group(2)) : std::optional<int64_t>(0);
    const auto secs = m.matched(3) ? text::parse_int(m.group(3)) : std::optional<int64_t>(0);
    if (!mins || !secs) return;
    // Each part on its own first: minutes beyond any countdown would overflow the sum, not read long.
    const auto limit = static_cast<std::int64_t>(kCountdownMax);
    if (*mins < 0 || *secs < 0 || *mins > limit / 60 || *secs > limit) return;
    const double left = static_cast<double>(*mins * 60 + *secs);
    if (left <= 0.0 || left > kCountdownMax) return;
    const double when = clock::monotonic() + left + kHoldOffMargin;
    auto& s = detail::state();
    if (when <= s.next_pet_activate_at.load()) return;  // a countdown never shortens the hold-off
    s.next_pet_activate_at = when;
    tlog("pet_cd", 60.0,
         fmt::format("the pet menu says it cannot come back for {}m {}s \u2014 waiting that out instead of walking the "
                     "bag to ask again",
                     *mins, *secs));
}

void on_pet_death(const RegexMatch&) {
    const double cd = static_cast<double>(config::get_int("pet_respawn_cd", static_cast<long long>(PET_RESPAWN_CD)));
    auto& s = detail::state();
    s.next_pet_activate_at = clock::monotonic() + cd + kHoldOffMargin;
    s.pet_activate_streak = 0;
    const std::string minutes = fmt::format("{:.0f}", cd / 60.0);
    console::print("[pet] killed \u2014 on " + minutes + " min respawn cooldown; will re-summon once it elapses");
    try {
        speak::speak("Pet died. Re-summoning in " + minutes + " minutes.");
    } catch (const std::exception&) {
        quiet_error_here("health", "pet death speech");  // the hold-off and the printed line stand
    }
}

void run_pet_activate(const std::string& pet_name) {
    auto& s = detail::state();
    struct ClearMark {
        detail::State& s;
        ~ClearMark() { s.pet_activating.clear(); }
    } clear{s};
    PetActivation r;
    {
        auto pause = shared_state::background_paused();
        r = activate_pet_hook()(pet_name);
    }
    const double now = clock::monotonic();
    switch (r.kind) {
    case PetActivation::active:
        if (r.hp > 0) {
            {
                std::lock_guard g(shared_state::info_lock);
                s.pet_hp_current = r.hp;
            }
            s.pet_read_fresh_t = clock::monotonic();
            note_pet_hp(r.hp);
        }
        s.pet_zero_polls = 0;
        s.pet_activate_streak = 0;
        s.next_pet_activate_at = now + 60.0;
        break;
    case PetActivation::cooldown:
        s.next_pet_activate_at = now + std::max(30.0, r.cooldown_left);
        break;
    case PetActivation::activated: {
        // Activations that follow each other quickly back off further: the pet may take a moment.
        if (now - s.pet_last_activate_at.load() < 30.0)
            ++s.pet_activate_streak;
        else
            s.pet_activate_streak = 0;
        s.pet_last_activate_at = now;
        s.next_pet_activate_at = now + std::min(15.0 * (1 + s.pet_activate_streak.load()), 300.0);
        break;
    }
    case PetActivation::failed:
        s.next_pet_activate_at = now + 60.0;  // a failing pet is not retried on every cycle
        break;
    }
}

bool start_pet_activate(const std::string& thread_name, const std::string& pet_name) {
    auto& s = detail::state();
    if (s.pet_activating.is_set()) return false;
    s.pet_activating.set();
    try {
        pet_thread_start_hook()(thread_name, [pet_name] { run_pet_activate(pet_name); });
        return true;
    } catch (const std::exception& e) {
        // Nobody else would clear the mark, and re-summoning would stay off for the whole process.
        s.pet_activating.clear();
        quietly("health", "failed re-summon start line", [&] {
            logger::log("health", std::string("could not start the pet re-summon thread: ") + e.what());
        });
        return false;
    }
}

void enable_pet_auto_activate() {
    auto& s = detail::state();
    // Re-summoning needs the pet's HP reading to know whether the pet is out.
    s.pet_auto_activate = true;
    s.pet_regen_enabled = true;
    s.pet_food_enabled = true;
    std::lock_guard g(s.pet_handlers_m);  // speech's handler list is a leaf lock
    if (!s.pet_death_handler) s.pet_death_handler = speech::add_handler(PET_DEATH_RE, on_pet_death);
    if (!s.pet_cd_handler) s.pet_cd_handler = speech::add_handler(PET_CD_ROW_RE, on_pet_cd_row);
}

void disable_pet_auto_activate() {
    auto& s = detail::state();
    s.pet_auto_activate = false;
    std::shared_ptr<const Regex> death, cd;
    {
        std::lock_guard g(s.pet_handlers_m);
        death = std::move(s.pet_death_handler);
        cd = std::move(s.pet_cd_handler);
        s.pet_death_handler.reset();
        s.pet_cd_handler.reset();
    }
    if (death) speech::remove_handler(*death);
    if (cd) speech::remove_handler(*cd);
}

bool pet_auto_activate() { return detail::state().pet_auto_activate; }
bool pet_on_respawn_cooldown() { return clock::monotonic() < detail::state().next_pet_activate_at.load(); }
long long pet_death_count() { return detail::state().pet_death_count; }

std::string pet_feed_failure_action(bool on_cooldown, long long rolls, long long roll_min) {
    if (on_cooldown) return "waiting";
    if (rolls >= 0 && rolls > roll_min) return "have_food";
    return "restock";
}

}  // namespace corvel::health
