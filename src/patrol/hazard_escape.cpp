#include "patrol/hazard_escape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>

#include "actions/coordination.h"
#include "base/clock.h"
#include "base/errors.h"
#include "combat/flags.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/wall_queries.h"
#include "patrol/hazard_watch.h"
#include "patrol/hazard_zones.h"
#include "patrol/spin_hook.h"
#include "patrol/state.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "speak/speak.h"

namespace corvel::patrol {

namespace {

struct SideRow {
    const char* name;
    const char* key;
};
constexpr std::array<SideRow, 4> kSides{{{"west", "a"}, {"east", "d"}, {"north", "w"}, {"south", "s"}}};

// The key held by the walk, let go by the walk itself or by the pump before it parks the thread. It is
// held under the escape's own name: the patrol's leg may hold the same key and let go of it while the
// escape walks, and the key must stay down for the escape.
constexpr const char* kEscapeHolder = "hazard escape";

class HeldKey {
public:
    void hold(const std::string& key) {
        key_ = key;
        keyboard::keydown_for(kEscapeHolder, key);
        down_ = true;
    }
    void let_go() {
        if (!down_) return;
        down_ = false;
        keyboard::keyup_for(kEscapeHolder, key_);
    }
    // Down again after the pump let go of it for a pause.
    void again() {
        if (!down_ && !key_.empty()) hold(key_);
    }

private:
    std::string key_;
    bool down_ = false;
};

}  // namespace

std::vector<EscapeSide> escape_sides(const TileRect& z, int x, int y, int clearance, const WallProbe& probe) {
    const std::array<int, 4> dist{x - z.x0, z.x1 - x, y - z.y0, z.y1 - y};
    const std::array<TilePos, 4> probes{TilePos{z.x0 - clearance - 2, y}, TilePos{z.x1 + clearance + 2, y},
                                        TilePos{x, z.y0 - clearance - 2}, TilePos{x, z.y1 + clearance + 2}};
    std::array<bool, 4> walled{};
    try {
        for (int i = 0; i < 4; ++i) walled[i] = probe(probes[i].x, probes[i].y);
    } catch (const std::exception&) {  // a wall reading is only a penalty: without one, rank by distance
        walled.fill(false);
    }
    std::array<int, 4> order{0, 1, 2, 3};
    auto cost = [&](int i) { return std::max(0, dist[i]) + (walled[i] ? WALL_PENALTY : 0); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost(a) < cost(b); });
    std::vector<EscapeSide> out;
    for (int i : order) out.emplace_back(kSides[i].name, dist[i]);
    return out;
}

std::vector<EscapeSide> escape_sides(const TileRect& z, int x, int y) {
    return escape_sides(z, x, y, hazard_clearance(), [](int px, int py) { return navigation::is_wall(px, py); });
}

std::string escape_key(const std::string& side) {
    for (const auto& s : kSides)
        if (side == s.name) return s.key;
    throw ValueError("no escape side " + side);
}

double escape_margin(int clearance) { return std::max(static_cast<double>(clearance), HAZARD_TARGET_PAD + 3.0); }
double escape_margin() { return escape_margin(hazard_clearance()); }

bool escaped(const TileRect& z, int px, int py, double m) {
    return px < z.x0 - m || px > z.x1 + m || py < z.y0 - m || py > z.y1 + m;
}

void do_escape(const TileRect& z, int x, int y) {
    SingleFlight::Guard one{internal::state().hazard_escape};
    if (!one) return;

    logger::log("hazard",
                "triggered at (" + std::to_string(x) + "," + std::to_string(y) + ") in rect " + rect_text(z) +
                    "; escaping",
                {.also_speak = true, .speak_text = "Hazard zone \u2014 escaping."});
    actions::claim_nav_pause();
    try {
        combat::disable_attack();
    } catch (const std::exception&) {  // the walk matters more than the switch
    }
    const double t0 = clock::monotonic();
    const auto sides = escape_sides(z, x, y);
    std::size_t i = 0;
    HeldKey key;
    std::exception_ptr failure;
    {
        // A pump that parks this thread (a user pause) lets the key up first; the loop presses again.
        shared_state::HoldRelease lets_go([&] { key.let_go(); });
        try {
            key.hold(escape_key(sides[i].first));
            const double deadline = clock::monotonic() + ESCAPE_DEADLINE_SEC;
            const double m = escape_margin();
            std::optional<TilePos> last_p;
            int stuck = 0;
            while (hazard_running() && clock::monotonic() < deadline) {
                const TilePos p = read_position();
                key.again();
                if (escaped(z, p.x, p.y, m)) break;
                if (last_p && *last_p == p) {
                    if (++stuck >= ESCAPE_STUCK_SAMPLES) {
                        key.let_go();
                        i = (i + 1) % sides.size();
                        speak::speak("Escape blocked \u2014 trying " + sides[i].first + ".");
                        key.hold(escape_key(sides[i].first));
                        stuck = 0;
                    }
                } else {
                    last_p = p;
                    stuck = 0;
                }
                clock::sleep(ESCAPE_SAMPLE_PAUSE);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Whatever ended the walk, the key comes up before anything else.
        try {
            key.let_go();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    actions::set_nav_paused(false);

    TilePos fin = shared_state::current_position();
    try {
        fin = read_position(1.0);
    } catch (...) {  // the run is ending: judge from the last known tile, then pass the exit on
        if (!failure) failure = std::current_exception();
    }
    set_hazard_combat_suppressed(true);
    try {
        update_hazard_combat(fin.x, fin.y);
    } catch (const std::exception&) {
        try {
            combat::enable_attack();
        } catch (const std::exception&) {  // nothing else can give attacks back
        }
    }
    if (hazard_of(fin.x, fin.y)) {
        const long long secs = static_cast<long long>(clock::monotonic() - t0);
        logger::log("hazard",
                    "escape FAILED \u2014 still inside the hazard at (" + std::to_string(fin.x) + "," +
                        std::to_string(fin.y) + ") after " + std::to_string(secs) +
                        "s. Combat stays off and the next position line will start another attempt.",
                    {.also_speak = true, .speak_text = "Still in the hazard. Trying again."});
    } else {
        logger::log("hazard",
                    "escape ended at (" + std::to_string(fin.x) + "," + std::to_string(fin.y) + ") \u2014 clear");
        clear_spin_target();
        set_hazard_bail(std::string(ESCAPE_BAIL_TEXT));
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvel::patrol
