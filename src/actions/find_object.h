#pragma once
// Selecting a nearby NPC or object by name with the target-cycle keys (setting `nav_keys`), so that
// the caller can press Enter next to talk to it. The radar is swept first; when it never names the
// thing but mob vision sees it close, the character walks beside it and the caller's menu check
// proves whether Enter opened anything.
//
//   if (actions::find_object("Potion Merchant", 10, 30.0, "npc")) keyboard::keypress("enter");
//
// A miss is reported by the result and the "nav" log lines only.
#include <optional>
#include <string>

#include "base/hook.h"

namespace corvel::actions {

// One reply window per radar press; most presses of one key in a pass; most sweeps.
inline constexpr double RADAR_REPLY_WINDOW = 1.5;
inline constexpr int RADAR_KEY_PRESSES = 60;
inline constexpr int RADAR_SWEEPS = 4;
inline constexpr double RADAR_SWEEP_MIN = 4.0;
inline constexpr double RADAR_MODE_SETTLE = 0.8;
// The second scan after mob vision saw the name, at most (seconds).
inline constexpr double RADAR_RESCAN_MAX = 12.0;
// Mob-vision distances (tiles): walk over when within WALK_OVER, close enough within TRUST_NEAR.
inline constexpr int MOB_VISION_WALK_OVER = 4;
inline constexpr int MOB_VISION_WALK_TOL = 1;
inline constexpr int MOB_VISION_TRUST_NEAR = 2;

// True when the target is selected and close enough to talk to, or mob vision puts it within 2 tiles.
// `depth` is not used. mode "npc" (exactly) puts the radar on NPCs first.
bool find_object(const std::string& name, long long depth = 10, double timeout = 30.0,
                 const std::optional<std::string>& mode = std::nullopt);
// Tests script find_object here for every caller; the fallback is the real search.
Hook<bool(const std::string& name, long long depth, double timeout, const std::optional<std::string>& mode)>&
find_object_hook();

}  // namespace corvel::actions
