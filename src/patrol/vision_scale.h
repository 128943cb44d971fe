#pragma once
// World units per tile. While the agent-read tile position is live the game's own 1000 is exact;
// otherwise the scale is calibrated from the character's own movement between picker passes.
//
//   double s = patrol::hunt_scale_est();                  // any reader, any thread
//   double s = patrol::hunt_scale_now(pi, pj, px, py);    // the picker alone, once per pass
#include <optional>

namespace corvel::patrol {

inline constexpr double PINNED_SCALE = 1000.0;
inline constexpr double SCALE_MIN = 700.0, SCALE_MAX = 1400.0;
inline constexpr int SCALE_MIN_MOVE = 4;                       // tiles per axis for a sample
inline constexpr double SCALE_SAMPLE_LO = 200.0, SCALE_SAMPLE_HI = 20000.0;  // open band

// The scale in force.
double scale_value();
// The same, for every reader but the picker; never touches the calibration.
inline double hunt_scale_est() { return scale_value(); }
// Feeds one calibration sample (world position, then tile) and answers the scale in force.
double hunt_scale_now(double wx, double wy, double tx, double ty);
// Forgets the calibration (the hunt switch).
void reset_scale_calibration();
// The calibrated value as stored (unclamped); none before the first accepted sample.
std::optional<double> calibrated_scale();

}  // namespace corvel::patrol
