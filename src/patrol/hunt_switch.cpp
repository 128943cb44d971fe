// The hunt switch and the hunt reset. Scripts run one after another in one process, so each switch
// starts the hunt afresh: no pick, hook state, name ban, scale or snapshot of one hunt leaks into the next.
#include "agentlink/agentlink.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/picker.h"
#include "patrol/picker_steps.h"
#include "patrol/snapshot_cache.h"
#include "patrol/spin_hook.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_scale.h"

namespace corvel::patrol {

namespace {

void add_names(std::vector<std::string>& out, const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (auto k = text::lower(text::strip(n)); !k.empty()) out.push_back(std::move(k));
}

}  // namespace

bool enable_mob_hunt(const std::optional<std::string>& region, const std::optional<std::vector<std::string>>& ignore_names) {
    if (!agentlink::is_attached()) {
        bool up = false;
        try {
            up = agentlink::attach_enumerate_only();
        } catch (const std::exception& e) {
            logger::log("hunt", std::string("attach failed (") + e.what() + "); farming without mob vision");
            return false;
        }
        if (!up) {
            logger::log("hunt", "attach failed; farming without mob vision");
            return false;
        }
    }
    HuntState s = hunt_state();
    s.ignore.clear();
    add_names(s.ignore, config::get_list("ignore_mob", "|", {"belongs to", "Guard", "Chest"}));
    add_names(s.ignore, config::get_list("hunt_ignore_names", "|", {}));
    if (ignore_names) add_names(s.ignore, *ignore_names);
    s.region = region;
    s.enabled = true;
    set_hunt_state(s);
    spin_reset();
    logger::log("hunt", "mob vision ON (reading monster positions from the client)");
    return true;
}

void disable_mob_hunt() {
    HuntState s = hunt_state();
    s.enabled = false;
    set_hunt_state(s);
    spin_reset();
}

void spin_reset() {
    reset_scale_calibration();
    spin_disarm();
    reset_spin_clocks();
    forget_last_pick();
    clear_name_bans();
    reset_snap_cache();
}

}  // namespace corvel::patrol
