#include "navigation/inside_wall_escape.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "navigation/position.h"
#include "navigation/position_reads.h"
#include "navigation/hooks.h"
#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation {

namespace {

struct EscapeMaps {
    std::mutex mu;
    std::set<std::string> fragments;
};

EscapeMaps& escape_maps() {
    static EscapeMaps& m = *new EscapeMaps();
    return m;
}

std::string fragment_of(std::string_view name) { return text::lower(text::strip(name)); }

struct Candidate {
    long long tiles;
    std::string_view key;
    std::string_view label;
};

enum class EscapeOutcome { out, stopped, next };

}  // namespace

void set_wall_escape_maps(const std::vector<std::string>& map_names) {
    std::set<std::string> next;
    for (const std::string& n : map_names)
        if (auto f = fragment_of(n); !f.empty()) next.insert(f);
    EscapeMaps& m = escape_maps();
    std::lock_guard g(m.mu);
    m.fragments = std::move(next);
}

void enable_wall_escape_for_maps(const std::vector<std::string>& map_names) {
    EscapeMaps& m = escape_maps();
    std::lock_guard g(m.mu);
    for (const std::string& n : map_names)
        if (auto f = fragment_of(n); !f.empty()) m.fragments.insert(f);
}

void disable_wall_escape_for_maps(const std::vector<std::string>& map_names) {
    EscapeMaps& m = escape_maps();
    std::lock_guard g(m.mu);
    if (map_names.empty()) {
        m.fragments.clear();
        return;
    }
    for (const std::string& n : map_names) m.fragments.erase(fragment_of(n));
}

std::vector<std::string> wall_escape_maps() {
    EscapeMaps& m = escape_maps();
    std::lock_guard g(m.mu);
    return {m.fragments.begin(), m.fragments.end()};
}

bool wall_escape_allowed() {
    const std::vector<std::string> frags = wall_escape_maps();
    if (frags.empty()) return false;
    const std::string low = text::lower(current_map());
    return std::any_of(frags.begin(), frags.end(), [&](const std::string& f) { return text::contains(low, f); });
}

std::optional<WallRect> wall_rect_at(int x, int y) {
    const auto set = walls().snapshot();
    std::optional<WallRect> best;
    long long best_area = 0;
    for (const WallRect& r : set->rects()) {
        if (!r.contains(x, y)) continue;
        const long long area = (static_cast<long long>(r.x2) - r.x1 + 1) * (static_cast<long long>(r.y2) - r.y1 + 1);
        if (!best || area < best_area) {
            best = r;
            best_area = area;
        }
    }
    return best;
}

bool escape_wall_zone(double timeout) {
    auto& f = shared_state::position();
    int cx = 0, cy = 0;
    if (auto p = get_position_fresh()) {
        cx = p->x;
        cy = p->y;
    } else {
        std::lock_guard g(shared_state::info_lock);
        cx = f.x.load();
        cy = f.y.load();
    }
    const std::optional<WallRect> rect = wall_rect_at(cx, cy);
    if (!rect) return true;

    std::vector<Candidate> cands = {
        {static_cast<long long>(cx) - rect->x1 + 1, KEY_LEFT, "west"},
        {static_cast<long long>(rect->x2) - cx + 1, KEY_RIGHT, "east"},
        {static_cast<long long>(cy) - rect->y1 + 1, KEY_UP, "north"},
        {static_cast<long long>(rect->y2) - cy + 1, KEY_DOWN, "south"},
    };
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.tiles < b.tiles; });
    console::print(fmt::format("[navigation] position ({},{}) is INSIDE wall {}-{} {}-{} \u2014 A* cannot plan from here; "
                               "escaping",
                               cx, cy, rect->x1, rect->x2, rect->y1, rect->y2));
    const double deadline = clock::monotonic() + timeout;

    for (const Candidate& c : cands) {
        if (clock::monotonic() >= deadline) break;
        console::print(fmt::format("[navigation] wall escape: trying {}", c.label));
        const std::string key(c.key);
        keyboard::keydown(key);
        EscapeOutcome outcome = EscapeOutcome::next;
        try {
            int stuck = 0;
            while (clock::monotonic() < deadline) {
                shared_state::check_abort();
                if (movement_stopped_hook()()) {
                    outcome = EscapeOutcome::stopped;
                    break;
                }
                if (nav_paused_hook()()) break;
                const int px = cx, py = cy;
                const double t_poll = clock::monotonic();
                ping_position();
                clock::sleep(0.18);
                bool fresh = false;
                {
                    std::lock_guard g(shared_state::info_lock);
                    cx = f.x.load();
                    cy = f.y.load();
                    fresh = f.last_pos_time.load() > t_poll;
                }
                if (!fresh) continue;
                if (!is_wall(cx, cy)) {
                    console::print(fmt::format("[navigation] wall escape SUCCEEDED at ({},{})", cx, cy));
                    outcome = EscapeOutcome::out;
                    break;
                }
                stuck = (cx == px && cy == py) ? stuck + 1 : 0;
                if (stuck >= 5) break;
            }
        } catch (...) {
            try {
                keyboard::keyup(key);
            } catch (const std::exception&) {
                corvel::quiet_error_here("navigation", "release the wall-escape key after an error");
            }
            throw;
        }
        keyboard::keyup(key);
        if (outcome == EscapeOutcome::out) return true;
        if (outcome == EscapeOutcome::stopped) return false;
    }
    console::print("[navigation] wall escape did not get out \u2014 replanning normally");
    return false;
}

// The script's escape maps stay from run to run; a fresh process escapes on none.
CORVEL_STATE_RESETS("navigation", nullptr, [] { set_wall_escape_maps({}); })

}  // namespace corvel::navigation
