#include "patrol/chests.h"

#include <map>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/interrupt.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/goposition.h"
#include "navigation/position.h"
#include "navigation/walk_check.h"
#include "patrol/neighbours.h"
#include "patrol/picker.h"
#include "patrol/spin_hook.h"
#include "patrol/vision_frame.h"
#include "patrol/vision_tiles.h"

namespace corvel::patrol {

CORVEL_HOOK(chest_pause_hook, void(double), [](double s) { interrupt::sleep(s); })

namespace {

struct ChestsState {
    std::mutex mu;  // leaf: one look-up or store at a time
    std::optional<TilePos> tile;
    std::optional<long long> id;
    std::map<long long, int> fail;
    std::map<long long, double> black;
};

ChestsState& chests_state() {
    static ChestsState& s = *new ChestsState;
    return s;
}

void set_pending(std::optional<TilePos> tile, std::optional<long long> id) {
    std::lock_guard g(chests_state().mu);
    chests_state().tile = tile;
    chests_state().id = id;
}

}  // namespace

void update_nearest_chest(const std::vector<wire::ChestEntry>& chests, double pi, double pj, double px, double py,
                          double scale, double now, const std::optional<TileRect>& bounds) {
    const wire::ChestEntry* best = nullptr;
    {
        std::lock_guard g(chests_state().mu);
        std::set<long long> seen;
        for (const auto& c : chests) seen.insert(c.id);
        for (auto it = chests_state().fail.begin(); it != chests_state().fail.end();)
            it = seen.count(it->first) ? std::next(it) : chests_state().fail.erase(it);  // opened or gone
        double best_d = 0.0;
        for (const auto& c : chests) {
            auto b = chests_state().black.find(c.id);
            if (b != chests_state().black.end() && b->second > now) continue;
            const double dx = c.wx - pi, dy = c.wy - pj, d = dx * dx + dy * dy;
            if (!best || d < best_d) best = &c, best_d = d;
        }
    }
    if (!best) return set_pending(std::nullopt, std::nullopt);
    const auto vt = validate_target_tile(whole_tile(px + (best->wx - pi) / scale), whole_tile(py + (best->wy - pj) / scale),
                                         bounds);
    if (!vt) return set_pending(std::nullopt, std::nullopt);
    set_pending(vt, best->id);
}

std::optional<TilePos> last_chest_tile() {
    std::lock_guard g(chests_state().mu);
    return chests_state().tile;
}

std::optional<long long> last_chest_id() {
    std::lock_guard g(chests_state().mu);
    return chests_state().id;
}

void clear_pending_chest() { set_pending(std::nullopt, std::nullopt); }

void go_open_chest(std::string_view region) {
    std::optional<TilePos> tile;
    std::optional<long long> id;
    {
        std::lock_guard g(chests_state().mu);
        tile = std::exchange(chests_state().tile, std::nullopt);  // each pending chest is tried once per pick
        id = std::exchange(chests_state().id, std::nullopt);
    }
    if (!tile) return;
    logger::log("chest", "chest in view -> walking to tile (" + std::to_string(tile->x) + ", " + std::to_string(tile->y) +
                             ") to open it (priority)");
    bool arrived = false;
    {
        // An escape that ends on the way drops this walk as it drops a patrol leg: the walk led into it.
        navigation::arm_walk_check([] { return hazard_bail_check(); });
        struct Disarm {
            ~Disarm() { navigation::disarm_walk_check(); }
        } disarm;
        arrived = navigation::goposition(tile->x, tile->y, std::nullopt,
                                         static_cast<double>(config::get_int("chest_leg_timeout", 30)));
    }
    if (arrived && text::contains(text::lower(navigation::current_map()), text::lower(region))) {
        keyboard::keypress("enter");
        chest_pause_hook()(0.8);
        keyboard::keypress("enter");
        chest_pause_hook()(1.0);
        logger::log("chest", "opened chest (enter, enter)");
        quietly("chest", "count the chest", [] { neighbours::note_chest(); });
    }
    if (!id) return;
    int n = 0;
    {
        std::lock_guard g(chests_state().mu);
        n = ++chests_state().fail[*id];
        if (n < CHEST_FAIL_LIMIT) return;
        chests_state().black[*id] = clock::monotonic() + CHEST_BLACKLIST_SEC;
    }
    logger::log("chest", "chest " + std::to_string(*id) + " still there after " + std::to_string(n) +
                             " tries \u2014 skipping it for " + std::to_string(static_cast<long long>(CHEST_BLACKLIST_SEC)) +
                             "s");
}

int chest_fail_count(long long id) {
    std::lock_guard g(chests_state().mu);
    auto it = chests_state().fail.find(id);
    return it == chests_state().fail.end() ? 0 : it->second;
}

double chest_ban_expiry(long long id) {
    std::lock_guard g(chests_state().mu);
    auto it = chests_state().black.find(id);
    return it == chests_state().black.end() ? 0.0 : it->second;
}

void reset_chests_for_tests() {
    std::lock_guard g(chests_state().mu);
    chests_state().tile.reset();
    chests_state().id.reset();
    chests_state().fail.clear();
    chests_state().black.clear();
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_chests_for_tests)

}  // namespace corvel::patrol
