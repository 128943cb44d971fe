#include "patrol/vision_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "base/quiet.h"
#include "base/state_resets.h"
#include "config/config.h"
#include "gamepos/gamepos.h"

namespace corvel::patrol {

namespace {

struct VisionScaleState {
    std::mutex mu;
    std::optional<double> scale;                  // `_hunt_scale`
    std::optional<std::array<double, 4>> prev;    // `_hunt_cal_prev`: wx, wy, tx, ty
};

VisionScaleState& vision_scale_state() {
    static VisionScaleState& s = *new VisionScaleState;
    return s;
}

}  // namespace

double scale_value() {
    bool live = false;
    try {
        live = gamepos::available();
    } catch (const std::exception&) {
        quiet_error_here("hunt", "agent position check");
    }
    if (live) return PINNED_SCALE;
    std::optional<double> cal;
    {
        std::lock_guard g(vision_scale_state().mu);
        cal = vision_scale_state().scale;
    }
    if (cal) return std::max(SCALE_MIN, std::min(SCALE_MAX, *cal));
    return static_cast<double>(config::get_int("hunt_world_scale", 1000));
}

double hunt_scale_now(double wx, double wy, double tx, double ty) {
    {
        VisionScaleState& s = vision_scale_state();
        std::lock_guard g(s.mu);
        const bool placed = tx > 0 && ty > 0;
        if (s.prev && placed) {
            const auto [wx0, wy0, tx0, ty0] = *s.prev;
            std::vector<double> est;
            if (std::abs(tx - tx0) >= SCALE_MIN_MOVE) est.push_back(std::abs(wx - wx0) / std::abs(tx - tx0));
            if (std::abs(ty - ty0) >= SCALE_MIN_MOVE) est.push_back(std::abs(wy - wy0) / std::abs(ty - ty0));
            double sum = 0;
            int n = 0;
            for (double e : est)
                if (e > SCALE_SAMPLE_LO && e < SCALE_SAMPLE_HI) sum += e, ++n;
            if (n > 0) {
                const double e = sum / n;
                s.scale = s.scale ? 0.7 * *s.scale + 0.3 * e : e;
            }
        }
        if (placed) s.prev = std::array<double, 4>{wx, wy, tx, ty};
    }
    return scale_value();
}

void reset_scale_calibration() {
    std::lock_guard g(vision_scale_state().mu);
    vision_scale_state().scale.reset();
    vision_scale_state().prev.reset();
}

std::optional<double> calibrated_scale() {
    std::lock_guard g(vision_scale_state().mu);
    return vision_scale_state().scale;
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_scale_calibration)

}  // namespace corvel::patrol
