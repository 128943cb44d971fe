#include "patrol/vision_deaths.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "speak/speak.h"
#include "patrol/vision_frame.h"

namespace corvel::patrol {

namespace {

struct VisionDeathsState {
    std::mutex mu;  // one hold per prune-and-append, expiry store or scan; never while logging
    std::vector<DeathSite> sites;
    std::vector<std::pair<std::string, double>> killers;  // insertion order
    bool site_unsaid = false;  // a death site the user has not heard of yet
};

VisionDeathsState& vision_deaths_state() {
    static VisionDeathsState& s = *new VisionDeathsState;
    return s;
}

std::string rounded_text(double v) { return std::to_string(text::round_to_int(v)); }

std::vector<std::string> danger_keys() {
    const std::string raw = config::get("camp_danger_names").value_or("Vampire Elder");
    std::vector<std::string> out;
    for (const auto& piece : text::split(raw, "|"))
        if (auto k = text::lower(text::strip(piece)); !k.empty()) out.push_back(k);
    return out;
}

}  // namespace

void note_killer_species(std::string_view death_text) {
    const std::string low = text::lower(death_text);
    if (low.empty()) return;
    for (const auto& key : danger_keys()) {
        if (!text::contains(low, key)) continue;
        const double until = clock::monotonic() + KILLER_SUPPRESS_SEC;
        {
            std::lock_guard g(vision_deaths_state().mu);
            auto& ks = vision_deaths_state().killers;
            auto it = std::find_if(ks.begin(), ks.end(), [&](const auto& e) { return e.first == key; });
            if (it != ks.end()) it->second = until;
            else ks.emplace_back(key, until);
        }
        logger::log("hunt",
                    "the death announcement names " + text::repr(key) + " \u2014 not hunting that species for " +
                        rounded_text(KILLER_SUPPRESS_SEC / 60.0) + " minutes (self-defence unaffected)",
                    {.also_speak = true, .speak_text = "Avoiding " + key + " hunts for a while."});
    }
}

bool species_suppressed(std::string_view mob_name) {
    VisionDeathsState& s = vision_deaths_state();
    std::lock_guard g(s.mu);
    if (s.killers.empty()) return false;
    const double now = clock::monotonic();
    const std::string low = text::lower(mob_name);
    for (auto it = s.killers.begin(); it != s.killers.end();) {
        if (it->second <= now) {
            it = s.killers.erase(it);
            continue;
        }
        if (text::contains(low, it->first)) return true;
        ++it;
    }
    return false;
}

void note_death_site(std::string_view map_name, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double now = clock::monotonic();
    std::size_t count = 0;
    {
        std::lock_guard g(vision_deaths_state().mu);
        auto& sites = vision_deaths_state().sites;
        std::erase_if(sites, [&](const DeathSite& d) { return d.expiry <= now; });
        sites.push_back({text::lower(text::strip(map_name)), x, y, now + DEATH_SITE_COOLDOWN});
        count = sites.size();
    }
    bool safe = false;
    quietly("hunt", "death site's map class", [&] {
        const auto cls = navigation::map_class(text::strip(map_name));
        safe = cls && cls->safe;
    });
    {
        std::lock_guard g(vision_deaths_state().mu);
        vision_deaths_state().site_unsaid = !safe;
    }
    quietly("hunt", "death site line", [&] {
        logger::log("hunt",
                    "death site (" + rounded_text(x) + "," + rounded_text(y) + ") on " + text::repr(map_name) +
                        " \u2014 avoiding mobs within " + rounded_text(DEATH_SITE_RADIUS) + " tiles for " +
                        rounded_text(DEATH_SITE_COOLDOWN / 60.0) + " minutes (" + std::to_string(count) + " active)" +
                        (safe ? "; a safe map, nothing said" : ""));
    });
}

void say_death_site() {
    {
        std::lock_guard g(vision_deaths_state().mu);
        if (!vision_deaths_state().site_unsaid) return;
        vision_deaths_state().site_unsaid = false;
    }
    quietly("hunt", "death site word", [] { speak::speak("Avoiding the area where I died for a while."); });
}

void note_death_site(std::string_view map_name, std::string_view x, std::string_view y) {
    const auto fx = text::parse_float(x), fy = text::parse_float(y);
    if (!fx || !fy) return;  // no usable tile: nothing to remember, nothing to say
    note_death_site(map_name, *fx, *fy);
}

bool near_death_site(double tile_x, double tile_y) {
    std::vector<DeathSite> sites;
    {
        std::lock_guard g(vision_deaths_state().mu);
        if (vision_deaths_state().sites.empty()) return false;
        sites = vision_deaths_state().sites;
    }
    const double now = clock::monotonic();
    std::string here;
    try {
        here = text::lower(text::strip(shared_state::current_map()));
    } catch (const std::exception&) {
        quiet_error_here("hunt", "map name for death sites");  // unknown map: every site applies
    }
    for (const auto& d : sites) {
        if (d.expiry <= now) continue;
        if (!d.map_key.empty() && !here.empty() && d.map_key != here) continue;
        if (std::max(std::abs(tile_x - d.x), std::abs(tile_y - d.y)) <= DEATH_SITE_RADIUS) return true;
    }
    return false;
}

bool mob_near_death_site(long long wx, long long wy, double pi, double pj, double scale) {
    {
        std::lock_guard g(vision_deaths_state().mu);
        if (vision_deaths_state().sites.empty()) return false;
    }
    const double tx = nav_tile_x(), ty = nav_tile_y();
    if (tx <= 0 || ty <= 0 || scale == 0 || !std::isfinite(scale)) return false;
    return near_death_site(tx + (wx - pi) / scale, ty + (wy - pj) / scale);
}

void note_death(std::string_view death_line) {
    const TilePos at = shared_state::current_position();
    const std::string map = shared_state::current_map();
    if (at.x > 0 && at.y > 0) note_death_site(map, at.x, at.y);
    note_killer_species(death_line);
}

std::vector<DeathSite> death_sites() {
    std::lock_guard g(vision_deaths_state().mu);
    return vision_deaths_state().sites;
}

void reset_deaths_for_tests() {
    std::lock_guard g(vision_deaths_state().mu);
    vision_deaths_state().sites.clear();
    vision_deaths_state().killers.clear();
    vision_deaths_state().site_unsaid = false;
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_deaths_for_tests)

}  // namespace corvel::patrol
