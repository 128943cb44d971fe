#include "items/bag_guard.h"

#include "base/quiet.h"
#include "actions/fusion.h"
#include "config/config.h"
#include "health/health.h"

namespace corvel::items {

bool hp_ok_for_bag() {
    try {
        const long long hp = health::hp_current();
        const long long min_hp = config::get_int("min_hp", 25000);
        if (hp <= 0 || min_hp <= 0) return true;
        return hp >= min_hp;
    } catch (const std::exception&) {
        quiet_error_here("hotkey", "bag HP guard");
        return true;
    }
}

bool refuse_if_no_world(std::string_view what) { return actions::refuse_if_no_world_hook()(what); }

}  // namespace corvel::items
