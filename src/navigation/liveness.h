#pragma once
// Whether the game is really there: server strikes (operations that only a live server answers and
// that went unanswered) and world liveness from timestamps alone.
//
//   if (!crossed) note_server_silent("map crossing");   // a strike
//   else note_server_alive();                            // forget the strikes
//   if (!world_is_live()) refuse_to_walk();              // no lock, no key, no request
#include <optional>
#include <string_view>
#include <vector>

namespace corvel::navigation {

inline constexpr int SERVER_STRIKES_NEEDED = 3;
inline constexpr double SERVER_STRIKE_WINDOW = 600.0;
inline constexpr std::size_t SERVER_STRIKES_KEPT = 8;
inline constexpr double NEVER_SPOKEN_AGE = 1000000000.0;

void note_server_silent(std::string_view reason = {});
void note_server_alive();
// At least three strikes younger than 600 s.
bool server_suspect();
// Seconds since the last accepted spoken position line; 1e9 when none was ever accepted.
double spoken_pos_age();
// Whether the character is in the world now. Never throws; answers true when it cannot tell.
bool world_is_live(std::optional<double> max_age = std::nullopt);

// `_run_started`: the load time, then the time of the latest run reset.
double run_started();

namespace detail {
// Run reset: strikes emptied, run start now.
void reset_liveness();
std::vector<double> server_strikes();
}  // namespace detail

}  // namespace corvel::navigation
