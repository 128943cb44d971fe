#pragma once
// NPC atlas tests: a fresh map-data folder, the manual clock, the store and the observer as in a fresh
// process, and the character at tile (100, 100) of "Brightwater" with 1000 world units a tile, so an
// entity's world position is its tile times 1000.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../navigation/nav_fixture.h"
#include "base/files.h"
#include "npc_atlas/npc_atlas.h"
#include "patrol/vision_scale.h"
#include "shared_state/position.h"

namespace corvel::testing {

class NpcAtlasTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        npc_atlas::detail::reset_for_tests();
        patrol::reset_scale_calibration();
        config::set("hunt_world_scale", std::string("1000"));
        stand_at(100, 100);
        shared_state::set_current_map("Brightwater");
    }

    void TearDown() override {
        npc_atlas::detail::reset_for_tests();
        shared_state::reset_position();
        NavTest::TearDown();
    }

    static void stand_at(int x, int y) {
        auto& p = shared_state::position();
        p.x.store(x);
        p.y.store(y);
    }

    struct Seen {
        std::string name;
        double tx, ty;        // the entity's tile
        long long id = 7001;  // NPCs and players carry positive ids
        long long hp = 9'000'000;
    };

    // A snapshot of the character at (px, py) and the given entities; world = tile * 1000.
    wire::EntitySnapshot snapshot(const std::vector<Seen>& seen, int px = 100, int py = 100) {
        wire::EntitySnapshot snap;
        snap.self = {px * 1000LL, py * 1000LL};
        auto text = std::make_shared<std::vector<std::string>>();
        for (const Seen& s : seen) text->push_back(s.name);
        held_names_.push_back(text);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            wire::OtherEntity e;
            e.id = seen[i].id;
            e.hp = seen[i].hp;
            e.wx = static_cast<long long>(seen[i].tx * 1000.0);
            e.wy = static_cast<long long>(seen[i].ty * 1000.0);
            e.name = (*text)[i];
            snap.others.push_back(e);
        }
        return snap;
    }

    // One sweep: the window of the last one has passed.
    void sweep(const std::vector<Seen>& seen) {
        clock_->advance(npc_atlas::OBSERVE_GAP);
        npc_atlas::observe(snapshot(seen));
    }

    fs::path npcs_file(const std::string& map = "Brightwater") const { return map_dir_ / (map + ".npcs.json"); }
    std::string read_file(const fs::path& p) const { return files::try_read_bytes(p).value_or("<missing>"); }

    std::vector<std::string> atlas_lines() const {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.rfind("[npc-atlas]  ", 0) == 0) out.push_back(l.substr(13));
        return out;
    }

    std::vector<std::shared_ptr<std::vector<std::string>>> held_names_;  // what the snapshots' names point into
};

}  // namespace corvel::testing
