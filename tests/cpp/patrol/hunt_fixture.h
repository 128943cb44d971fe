#pragma once
// Hunt tests: mob-vision fixture plus the hunt's own state as in a fresh process, and candidate lists
// built from records the test owns (the character on tile (100, 100), world (100000, 100000), 1000
// world units per tile unless a test says otherwise).
#include <cmath>
#include <deque>

#include "patrol/candidates.h"
#include "patrol/chests.h"
#include "patrol/hunt_ledger.h"
#include "patrol/picker.h"
#include "patrol/picker_hooks.h"
#include "patrol/picker_steps.h"
#include "patrol/scoring.h"
#include "patrol/spin_hook.h"
#include "patrol/state.h"
#include "patrol/walk_cost.h"
#include "navigation/walk_check.h"
#include "vision_fixture.h"

namespace corvel::testing {

class HuntTest : public VisionTest {
protected:
    void SetUp() override {
        VisionTest::SetUp();
        reset_hunt();
    }
    void TearDown() override {
        reset_hunt();
        VisionTest::TearDown();
    }
    static void reset_hunt() {
        pt::spin_reset();
        pt::set_hazard_bail(std::nullopt);
        pt::reset_chests_for_tests();
        pt::detail::reset_hunt_ledger();
        pt::set_hunt_state(pt::HuntState{});
        {
            auto& st = pt::internal::state();
            std::lock_guard g(st.stop_when_mu);
            st.active_stop_when = nullptr;
        }
    }

    // A monster at tile offset (dx, dy) from the character, its straight distance filled in.
    pt::HuntCandidate mob_at(double dx, double dy, std::string name = "Bog Rat", long long id = 0) {
        names_.push_back(std::move(name));
        wire::MobEntry m;
        m.id = id ? id : -static_cast<long long>(records_.size() + 1);
        m.hp = 100;
        m.wx = std::llround(100000 + dx * 1000);
        m.wy = std::llround(100000 + dy * 1000);
        m.name = names_.back();
        records_.push_back(m);
        return pt::HuntCandidate{&records_.back(), nullptr, std::hypot(dx, dy), false};
    }
    // A candidate whose distance the test sets apart from its place (scoring reads both).
    pt::HuntCandidate with_d(pt::HuntCandidate c, double d) {
        c.d = d;
        return c;
    }

    std::deque<std::string> names_;       // stable addresses: the records' names point here
    std::deque<wire::MobEntry> records_;  // stable addresses: candidates point here
};

}  // namespace corvel::testing
