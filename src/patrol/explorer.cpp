#include "patrol/explorer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "actions/fusion.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/wall_queries.h"
#include "patrol/explorer_rules.h"
#include "patrol/farm_patrol_rules.h"
#include "patrol/neighbours.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "speak/speak.h"
#include "wall_recorder/wall_recorder.h"
#include "navigation/goposition.h"

namespace corvel::patrol {

namespace {

using wall_recorder::TileSet;

constexpr double RESURRECT_WAIT_SLICE = 0.25;

void explorer_log(const std::string& line) { logger::log("explorer", line); }

// A sweep setting below 1 would never advance: it sweeps with 1, and says so.
int at_least_one(const char* key, long long v) {
    if (v >= 1) return static_cast<int>(std::min<long long>(v, 1'000'000));
    explorer_log(fmt::format("{}={} is below 1; using 1", key, v));
    return 1;
}

// A decimal, like the patrol's watchdog minutes; a value that is no number keeps the explorer's own.
Minutes stall_minutes(const Minutes& fallback) {
    if (!config::get("explorer_stall_min")) return fallback;
    const double v = config::get_float("explorer_stall_min", fallback.value);
    return Minutes{v, v == std::floor(v)};
}

class Explorer {
public:
    explicit Explorer(const ExplorerArgs& a)
        : a_(a), reg_l_(text::lower(a.region)), x0_(a.bounds.x0), x1_(a.bounds.x1), y0_(a.bounds.y0), y1_(a.bounds.y1),
          step_(at_least_one("explorer_sweep_step", config::get_int("explorer_sweep_step", 4))),
          hop_(at_least_one("explorer_hop", config::get_int("explorer_hop", 40))),
          stall_min_(stall_minutes(a.stuck_min)) {}

    void run() {
        speak::speak("Map explorer started.");
        explorer_log("start region=" + text::repr(a_.region) + " bounds=(" + std::to_string(x0_) + ", " +
                     std::to_string(x1_) + ", " + std::to_string(y0_) + ", " + std::to_string(y1_) +
                     ") mount=" + text::bool_text(a_.mount) + " step=" + std::to_string(step_) +
                     " hop=" + std::to_string(hop_));
        leg_ = 0;
        last_growth_ = clock::monotonic();
        last_explored_ = explored_count();
        t_start_ = clock::monotonic();
        rounds_ = 0;
        for (;;) {
            shared_state::check_abort();
            const long long gained = sweep_pass(false) + sweep_pass(true);
            ++rounds_;
            wall_recorder::compile_and_save(a_.region);
            explorer_log(fmt::format("pass {} done: +{} tiles this pass, {} walkable total", rounds_, gained,
                                     walkable_count()));
            const long long done_gain = config::get_int("explorer_done_gain", 40);
            if (gained < done_gain) {
                const long long mop = mop_up(config::get_int("explorer_pocket_min", 25));
                wall_recorder::compile_and_save(a_.region);
                explorer_log(fmt::format("mop-up recovered {} tiles", mop));
                if (mop < done_gain) {
                    complete();
                    return;
                }
                continue;
            }
            if (clock::monotonic() - last_growth_ > stall_min_.value * 60.0) {
                speak::speak("Explorer made no progress for a while. Saving and stopping.");
                explorer_log("STUCK: no new tiles for " + minutes_text(stall_min_) + " min; saved");
                return;
            }
        }
    }

private:
    // A map with nothing recorded was not explored, whatever the passes did: the recorder was off (or
    // the character never stood on the region), and the user must hear it rather than a success.
    void complete() {
        const long long walkable = walkable_count();
        if (walkable > 0) {
            speak::speak("Map exploration complete.");
            explorer_log(fmt::format("COMPLETE after {} passes: {} walkable mapped", rounds_, walkable));
            return;
        }
        speak::speak(std::string(NOTHING_RECORDED_SPOKEN));
        explorer_log(fmt::format("COMPLETE after {} passes: 0 walkable mapped — no tile was recorded; is the wall "
                                 "recorder on for {}?",
                                 rounds_, text::repr(a_.region)));
    }

    long long explored_count() const { return static_cast<long long>(wall_recorder::explored_tiles(a_.region).size()); }
    long long walkable_count() const { return static_cast<long long>(wall_recorder::walkable_tiles(a_.region).size()); }

    bool on_region() const { return text::lower(shared_state::current_map()).find(reg_l_) != std::string::npos; }

    void recover_map() {
        if (a_.on_off_map) {
            try {
                a_.on_off_map();
            } catch (const std::exception&) {
                explorer_log("on_off_map error (waiting): " + describe_current().message);
            }
        }
        interrupt::sleep(EXPLORER_RECOVERY_PAUSE);
    }

    void remount() const {
        if (!a_.mount) return;
        try {
            (void)actions::set_fusion_beast(true);
        } catch (const std::exception&) {  // the walk goes on unmounted; the mount says why itself
        }
    }

    TileSet avoid_tiles() const {
        try {
            TileSet out = *wall_recorder::route_avoid_tiles();
            const auto exits = wall_recorder::exits_for(a_.region);
            out.insert(exits->begin(), exits->end());
            return out;
        } catch (const std::exception&) {  // without the avoid sets the line is cut without them
            return {};
        }
    }

    void wait_resurrection() const {
        if (!a_.resurrect_wait) return;
        while (!a_.resurrect_wait(RESURRECT_WAIT_SLICE)) {
            interrupt::check();
            shared_state::check_abort();
        }
    }

    void walk_leg(int tx, int ty, std::optional<double> timeout = std::nullopt) {
        shared_state::check_abort();
        wait_resurrection();
        if (!on_region()) {
            recover_map();
            return;
        }
        remount();
        const double budget = timeout && *timeout != 0.0 ? *timeout : a_.leg_timeout;
        (void)navigation::goposition(tx, ty, std::nullopt, budget);
        ++leg_;
        const long long n = explored_count();
        if (n > last_explored_) {
            last_explored_ = n;
            last_growth_ = clock::monotonic();
        }
        if (leg_ % std::max<long long>(1, a_.save_every) == 0) {
            wall_recorder::compile_and_save(a_.region);
            const long long w = walkable_count();
            const double minutes = std::max(1.0, (clock::monotonic() - t_start_) / 60.0);
            const TilePos here = shared_state::current_position();
            explorer_log(fmt::format("progress: {} walkable, {} explored (leg {}, ~{:.0f} tiles/min) at ({},{})", w, n,
                                     leg_, static_cast<double>(n) / minutes, here.x, here.y));
        }
        wall_recorder::maybe_compile();
    }

    static TilePos line_tile(bool vertical, int fixed, int v) { return vertical ? TilePos{fixed, v} : TilePos{v, fixed}; }

    std::vector<ExplorerRun> segments(bool vertical, int fixed, int lo, int hi, const TileSet& explored,
                                      const TileSet& avoid) const {
        return line_runs(lo, hi, [&](int v) {
            const TilePos t = line_tile(vertical, fixed, v);
            return !explored.count(t) && !navigation::is_wall(t.x, t.y) && !avoid.count(t);
        });
    }

    void walk_run(bool vertical, int fixed, int a, int b, bool from_hi) {
        if (from_hi) std::swap(a, b);
        const TilePos entry = line_tile(vertical, fixed, a);
        walk_leg(entry.x, entry.y, EXPLORER_TRAVEL_LEG_SEC);
        for (int v : hop_targets(a, b, hop_)) {
            const TilePos t = line_tile(vertical, fixed, v);
            if (!navigation::is_wall(t.x, t.y)) walk_leg(t.x, t.y);
        }
    }

    int along(bool vertical) const {
        const TilePos here = shared_state::current_position();
        return vertical ? here.y : here.x;
    }

    long long sweep_pass(bool vertical) {
        const long long start = explored_count();
        const int lo = vertical ? y0_ : x0_, hi = vertical ? y1_ : x1_;
        const int first = vertical ? x0_ : y0_, last = vertical ? x1_ : y1_;
        bool forward = true;
        for (long long c = first; c <= last; c += step_) {
            shared_state::check_abort();
            const TileSet explored = wall_recorder::explored_tiles(a_.region);
            const TileSet avoid = avoid_tiles();
            auto runs = segments(vertical, static_cast<int>(c), lo, hi, explored, avoid);
            if (runs.empty()) continue;
            if (!forward) std::reverse(runs.begin(), runs.end());
            int cur = along(vertical);
            for (const auto& r : runs) {
                walk_run(vertical, static_cast<int>(c), r.a, r.b, enter_from_high(cur, r.a, r.b));
                cur = along(vertical);
            }
            forward = !forward;
        }
        return explored_count() - start;
    }

    long long mop_up(long long min_size) {
        long long gained = 0;
        const auto pockets = unknown_clusters(TileRect{x0_, x1_, y0_, y1_}, wall_recorder::explored_tiles(a_.region),
                                              avoid_tiles(), [](int x, int y) { return navigation::is_wall(x, y); },
                                              min_size);
        for (const auto& p : pockets) {
            shared_state::check_abort();
            const long long before = explored_count();
            explorer_log(fmt::format("mop-up: pocket of ~{} unknown tiles around ({},{}) \u2014 entering", p.size,
                                     p.centre.x, p.centre.y));
            walk_leg(p.centre.x, p.centre.y, EXPLORER_POCKET_LEG_SEC);
            const int fine = mop_spacing(step_);
            const TileSet explored = wall_recorder::explored_tiles(a_.region);
            const TileSet avoid = avoid_tiles();
            for (long long y = p.box.y0; y <= p.box.y1; y += fine)
                for (const auto& r : segments(false, static_cast<int>(y), p.box.x0, p.box.x1, explored, avoid))
                    walk_run(false, static_cast<int>(y), r.a, r.b, false);
            const long long got = explored_count() - before;
            gained += got;
            if (got == 0)
                explorer_log(fmt::format("mop-up: pocket ({},{}) unreachable \u2014 sealed by walls; skipping", p.centre.x,
                                         p.centre.y));
        }
        return gained;
    }

    const ExplorerArgs& a_;
    const std::string reg_l_;
    const int x0_, x1_, y0_, y1_;
    const int step_, hop_;
    const Minutes stall_min_;
    long long leg_ = 0;
    long long last_explored_ = 0;
    double last_growth_ = 0.0;
    double t_start_ = 0.0;
    long long rounds_ = 0;
};

}  // namespace

void map_explorer(const ExplorerArgs& args) { Explorer(args).run(); }

}  // namespace corvel::patrol
