#pragma once
// Mob-vision tests: the map-data fixture (fresh folder, manual clock, captured console, settings),
// every vision memory as in a fresh process, the read gate open and recorded, and the agent's
// `mobsnap` reply built from the entities a test puts in view.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "../navigation/nav_fixture.h"
#include "memsafe/memsafe.h"
#include "patrol/elite_species.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_deaths.h"
#include "patrol/vision_kill_times.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_queries.h"
#include "patrol/vision_scale.h"
#include "patrol/vision_zones.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::testing {

namespace pt = corvel::patrol;

struct Seen {
    long long id, f, hp, wx, wy;
    std::string name;
};

// The reply the agent sends for a character at world (wx, wy) and these entities.
inline std::string mobsnap_reply(long long wx, long long wy, const std::vector<Seen>& seen) {
    std::string r = "SELF\x02" + std::to_string(wx) + "\x02" + std::to_string(wy);
    for (const auto& e : seen)
        r += "\x01" "E\x02" + std::to_string(e.id) + "\x02" + std::to_string(e.f) + "\x02" + std::to_string(e.hp) + "\x02" +
             std::to_string(e.wx) + "\x02" + std::to_string(e.wy) + "\x02" + e.name;
    return r;
}

// spawn_zones.json declaring map 101's rectangles, each zone {type, x1, x2, y1, y2}.
template <class Zone>
std::string spawn_zones_json(const std::vector<Zone>& list) {
    std::string json = R"({"101": [)";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Zone& z = list[i];
        json += (i ? "," : "") + std::string(R"({"type": ")") + z.type + R"(", "x1": )" + std::to_string(z.x1) +
                R"(, "x2": )" + std::to_string(z.x2) + R"(, "y1": )" + std::to_string(z.y1) + R"(, "y2": )" +
                std::to_string(z.y2) + "}";
    }
    return json + "]}";
}

class VisionTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        reset_vision();
        seams_.install(memsafe::safe_to_read_hook(), [this](std::string_view purpose) {
            std::lock_guard g(vision_mu_);
            purposes.push_back(std::string(purpose));
            return gate_open.load();
        });
        seams_.install(memsafe::note_result_hook(), [this](bool ok) { reported.push_back(ok); });
        seams_.install(agentlink::mobsnap_reply_hook(), [this]() -> std::optional<std::string> {
            ++mobsnaps;
            if (during_read) during_read();
            return reply;
        });
        config::set("hunt_world_scale", std::string("1000"));
    }

    void TearDown() override {
        reset_vision();
        place(0, 0);
        NavTest::TearDown();
    }

    static void reset_vision() {
        pt::reset_snap_cache();
        pt::reset_nearest_cache();
        pt::reset_scale_calibration();
        pt::reset_bans_for_tests();
        pt::reset_deaths_for_tests();
        pt::reset_kill_times_for_tests();
        pt::reset_monster_names();
        pt::detail::reset_spawn_zones_for_tests();
        pt::detail::reset_elite_for_tests();
        wall_recorder::detail::reset_for_tests();
    }

    // The character's tile as navigation knows it.
    static void place(int x, int y) {
        shared_state::position().x = x;
        shared_state::position().y = y;
    }

    // The character on tile (100, 100) at world (100000, 100000), these entities in view.
    void in_view(const std::vector<Seen>& seen, long long wx = 100000, long long wy = 100000) {
        place(100, 100);
        reply = mobsnap_reply(wx, wy, seen);
    }

    std::mutex vision_mu_;  // readers on several threads ask the gate
    std::vector<std::string> purposes;
    std::vector<bool> reported;
    std::atomic<bool> gate_open{true};
    std::atomic<int> mobsnaps{0};
    std::optional<std::string> reply;
    std::function<void()> during_read;
};

}  // namespace corvel::testing
