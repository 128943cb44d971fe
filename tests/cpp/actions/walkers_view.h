#pragma once
// What actions::install_hooks sets (the walkers' view of a death, a stop, a menu in front, the
// character's identity), for one test: every hook it sets is as it was again when this ends.
#include <type_traits>

#include "actions/actions.h"
#include "navigation/hooks.h"
#include "report/report.h"

namespace corvel::testing {

class WalkersViewForTest {
public:
    WalkersViewForTest() { actions::install_hooks(); }

private:
    template <class HookRef>
    using Held = typename std::remove_reference_t<HookRef>::Installation;

    Held<decltype(navigation::movement_stopped_hook())> stopped_ = navigation::movement_stopped_hook().install({});
    Held<decltype(navigation::nav_paused_hook())> paused_ = navigation::nav_paused_hook().install({});
    Held<decltype(navigation::clear_walk_stop_hook())> clear_ = navigation::clear_walk_stop_hook().install({});
    Held<decltype(navigation::death_recovering_hook())> dead_ = navigation::death_recovering_hook().install({});
    Held<decltype(navigation::menu_in_front_hook())> menu_ = navigation::menu_in_front_hook().install({});
    Held<decltype(report::char_identity_hook())> identity_ = report::char_identity_hook().install({});
};

}  // namespace corvel::testing
