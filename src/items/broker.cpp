#include "items/broker.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <vector>

#include "actions/coordination.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/goposition.h"
#include "navigation/position.h"
#include "npc_atlas/npc_atlas.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_npc.h"
#include "shared_state/errands.h"

namespace corvel::items {

namespace {

constexpr const char* MERCHANT_WORDS[] = {"merchant", "buyer",      "broker", "grocer",
                                          "trader",   "storehouse", "pharmacist", "shop"};

void slog(const std::string& message, const logger::Speak& speak = {}) {
    quietly("sell", "broker line", [&] { logger::log("sell", message, speak); });
}

std::optional<int> whole(std::string_view piece) {
    const auto v = text::parse_int(piece);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<int>(*v);
}

// Mob vision's tile of the NPC, expected near `expect`; an error is no tile.
std::optional<TilePos> seen_near(const std::string& npc, TilePos expect) {
    try {
        return patrol::npc_tile_by_name(npc, expect, BROKER_MAX_OFF);
    } catch (const std::exception&) {
        quiet_error_here("sell", "broker look-up");
        return std::nullopt;
    }
}

void save_tile(TilePos t) {
    try {
        config::save_key("shard_broker_x", std::to_string(t.x), "restock");
        config::save_key("shard_broker_y", std::to_string(t.y), "restock");
    } catch (const std::exception&) {
        quiet_error_here("sell", "broker tile save");  // the found tile is returned all the same
    }
}

// The sorted distinct names mob vision sees among the others; empty on any failure.
std::vector<std::string> visible_names() {
    try {
        const auto snap = patrol::snap_cached(BROKER_REPORT_AGE, true, "npcfind");
        if (!snap) return {};
        std::set<std::string> names;
        for (const auto& o : snap->others)
            if (std::string n = text::strip(o.name); !n.empty()) names.insert(std::move(n));
        return {names.begin(), names.end()};
    } catch (const std::exception&) {
        quiet_error_here("sell", "broker report snapshot");
        return {};
    }
}

std::optional<TilePos> not_found(const std::string& npc, const std::string& raw) {
    const std::vector<std::string> names = visible_names();
    std::vector<std::string> merchants;
    for (const std::string& n : names) {
        const std::string low = text::lower(n);
        if (std::any_of(std::begin(MERCHANT_WORDS), std::end(MERCHANT_WORDS),
                        [&](const char* w) { return text::contains(low, w); }))
            merchants.push_back(n);
    }
    std::string extra;
    if (!merchants.empty()) {
        extra = " The merchants actually visible here are: " + text::join(merchants, ", ") +
                ". If one of those buys shards, put its name in shard_broker_npc.";
    } else if (!names.empty()) {
        const std::vector<std::string> first(names.begin(),
                                             names.begin() + std::min(names.size(), BROKER_REPORT_NAMES));
        extra = " Nothing merchant-like is in vision here; the closest named things are: " + text::join(first, ", ") + ".";
    }
    const std::string line = fmt::format("{} not seen from any search waypoint ({}) \u2014 the sweep cannot run this trip.",
                                         text::repr(npc), raw) + extra;
    if (merchants.empty())
        slog(line);
    else
        slog(line, {.also_speak = true,
                    .speak_text = fmt::format("Could not find {}. {} other merchants are here.", npc, merchants.size())});
    return std::nullopt;
}

}  // namespace

std::vector<TilePos> broker_search_tiles(std::string_view raw) {
    std::vector<TilePos> out;
    for (const std::string& part : text::split(raw, "|")) {
        const size_t comma = part.find(',');
        if (comma == std::string::npos) continue;
        const auto x = whole(std::string_view(part).substr(0, comma));
        const auto y = whole(std::string_view(part).substr(comma + 1));
        if (x && y) out.push_back({*x, *y});
    }
    return out;
}

std::optional<TilePos> locate_shard_broker(const std::string& npc_name) {
    const long long sx = config::get_int("shard_broker_x", 0), sy = config::get_int("shard_broker_y", 0);
    if (sx != 0 && sy != 0) return TilePos{static_cast<int>(sx), static_cast<int>(sy)};

    clock::sleep(BROKER_SETTLE);
    const std::string map_name = navigation::current_map();
    const std::string city = text::lower(text::strip(config::get("restock_npc_map", "")));
    if (!city.empty() && !text::contains(text::lower(map_name), city)) {
        slog(fmt::format("not actually on {} yet (map says {}) \u2014 keeping the errand booked for the next pass "
                         "instead of failing",
                         text::repr(city), text::repr(map_name)));
        return std::nullopt;
    }
    const std::string raw = config::get("shard_broker_search", BROKER_SEARCH_DEFAULT);
    const std::string quoted = text::repr(npc_name);

    std::optional<std::pair<long long, long long>> hint;
    try {
        hint = npc_atlas::expected_tile(map_name, npc_name);
    } catch (const std::exception&) {
        quiet_error_here("sell", "atlas look-up");
    }
    if (hint) {
        const TilePos at{static_cast<int>(hint->first), static_cast<int>(hint->second)};
        slog(fmt::format("the NPC atlas remembers {} at ({},{}) \u2014 going straight there instead of sweeping the city",
                         quoted, at.x, at.y));
        std::optional<TilePos> seen;
        try {
            navigation::goposition(at.x, at.y, std::nullopt, BROKER_ATLAS_WALK);
            seen = seen_near(npc_name, at);
        } catch (const std::exception&) {
            quiet_error_here("sell", "atlas walk");
        }
        if (seen) {
            slog(fmt::format("{} confirmed at ({},{}) from the atlas \u2014 saving it", quoted, seen->x, seen->y));
            save_tile(*seen);
            return seen;
        }
        slog(fmt::format("the atlas position for {} did not check out on arrival \u2014 falling back to the city sweep",
                         quoted));
    }

    for (const TilePos& w : broker_search_tiles(raw)) {
        if (shared_state::is_death_recovering()) return std::nullopt;
        slog(fmt::format("searching for {} near ({},{})", quoted, w.x, w.y));
        bool walked = false;
        for (int attempt = 0; attempt < BROKER_WALK_TRIES && !walked; ++attempt) {
            try {
                navigation::goposition(w.x, w.y, std::nullopt, BROKER_SEARCH_WALK);
                walked = true;  // short of the goal counts: vision is asked from wherever it stopped
            } catch (const std::exception&) {
                quiet_error_here("sell", "search walk");
                clock::sleep(BROKER_WALK_RETRY_PAUSE);
            }
        }
        if (!walked) continue;
        if (const std::optional<TilePos> seen = seen_near(npc_name, w)) {
            slog(fmt::format("{} FOUND at ({},{}) \u2014 saving it so future trips walk straight there", quoted, seen->x,
                             seen->y),
                 {.also_speak = true, .speak_text = "Found the shard broker. Remembering where it stands."});
            save_tile(*seen);
            return seen;
        }
    }
    return not_found(npc_name, raw);
}

}  // namespace corvel::items
