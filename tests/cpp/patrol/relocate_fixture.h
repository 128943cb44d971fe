#pragma once
// Relocation-route tests: the map-data fixture with walls put straight into the wall model, a map
// "reed marsh" (id 101) whose spawn zones a test declares, the route's heat, elite lead and due
// points answered by the test, and the route's process-wide memory as in a fresh process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patrol/relocate_hooks.h"
#include "patrol/relocate_route.h"
#include "patrol/relocate_route_frame.h"
#include "patrol_print.h"
#include "vision_fixture.h"

namespace corvel::testing {

namespace rl = corvel::patrol::relocate;
using Tiles = std::vector<TilePos>;

inline constexpr const char* kMap = "reed marsh";

class RelocateTest : public VisionTest {
protected:
    void SetUp() override {
        VisionTest::SetUp();
        rl::detail::reset_relocate_for_tests();
        write("index.json", R"({"by_name": {"reed marsh": 101}, "by_id": {"101": "101 Reed Marsh.wall"}})");
        seams_.install(pt::relocate_heat_hook(), [this](std::string_view) { return heat; });
        seams_.install(pt::relocate_elite_lead_hook(), [this](std::string_view region) {
            elite_asked.emplace_back(region);
            return elite;
        });
        seams_.install(pt::due_points_hook(), [this](std::string_view, double horizon) {
            due_horizons.push_back(horizon);
            return due;
        });
        seams_.install(pt::note_due_route_hook(), [this] { ++due_routes; });
    }

    void TearDown() override {
        rl::detail::reset_relocate_for_tests();
        VisionTest::TearDown();
    }

    // Walls: columns x1..x2, rows y1..y2.
    static void wall(int x1, int x2, int y1, int y2) { nav::walls().append({x1, x2, y1, y2}); }
    // Everything within `r` of (x, y) walled.
    static void wall_square(int x, int y, int r) { wall(x - r, x + r, y - r, y + r); }

    struct Zone {
        const char* type;
        int x1, x2, y1, y2;
    };
    void zones(const std::vector<Zone>& list) {
        write("spawn_zones.json", spawn_zones_json(list));
        pt::detail::reset_spawn_zones_for_tests();
    }

    Tiles route(TilePos cur, TileRect box, int step = 45, const pt::ExitsSource& wr = {},
                const std::optional<Tiles>& pinned = std::nullopt) {
        return pt::relocate_route(kMap, cur, box.x0, box.x1, box.y0, box.y1, step, wr, pinned);
    }

    // Console lines under a tag that hold `needle`.
    std::vector<std::string> lines_with(std::string_view needle) {
        std::vector<std::string> out;
        for (const auto& line : console_lines()) {
            if (line.find(needle) != std::string::npos) out.push_back(line);
        }
        return out;
    }

    static pt::ExitsSource exits(Tiles tiles) {
        return [tiles](const std::string&) { return tiles; };
    }

    static pt::HotspotMap heat_of(const std::vector<std::pair<pt::Bucket, long long>>& counts) {
        pt::HotspotMap m;
        for (const auto& [b, n] : counts) m.set(b, n);
        return m;
    }

    pt::HotspotMap heat;
    Tiles elite;
    std::vector<std::string> elite_asked;
    std::vector<pt::DueSpawn> due;
    std::vector<double> due_horizons;
    int due_routes = 0;
};

}  // namespace corvel::testing
