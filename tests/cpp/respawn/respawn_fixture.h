#pragma once
// Spawn clock tests: a fresh map-data folder, the manual clock, the root log, and the store as in a
// fresh process. Scans put the character at tile (px, py) with world units equal to tiles (scale 1),
// so a monster's world position is its tile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../navigation/nav_fixture.h"
#include "respawn/respawn.h"

namespace corvel::testing {

namespace rs = corvel::respawn;

struct Mob {
    long long id;
    std::string name;
    double x, y;
};

class SpawnTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        rs::detail::reset_for_tests();
    }
    void TearDown() override {
        rs::detail::reset_for_tests();
        NavTest::TearDown();
    }

    // One snapshot on map "Marsh", the character at (px, py).
    static void scan(const std::vector<Mob>& mobs, double px = 0.0, double py = 0.0,
                     const std::string& region = "Marsh") {
        std::vector<rs::Sighting> list;
        for (const Mob& m : mobs) list.push_back({m.id, m.name, m.x, m.y});
        rs::observe(std::span<const rs::Sighting>(list), px, py, px, py, 1.0, region);
    }

    static rs::SpawnSlot slot(long long id, const std::string& region = "Marsh") {
        for (auto& [sid, s] : rs::detail::slots_of(region))
            if (sid == id) return s;
        ADD_FAILURE() << "no slot " << id;
        return {};
    }
    static bool has_slot(long long id, const std::string& region = "Marsh") {
        for (auto& [sid, s] : rs::detail::slots_of(region))
            if (sid == id) return true;
        return false;
    }

    static rs::SpawnSlot learned(const std::string& name, std::vector<double> samples, std::vector<double> rekill = {},
                                 double x = 0.0, double y = 0.0) {
        rs::SpawnSlot s;
        s.name = name;
        s.tile_x = x;
        s.tile_y = y;
        s.samples = std::move(samples);
        s.rekill = std::move(rekill);
        s.seen_count = 2;
        return s;
    }

    fs::path spawns_file(const std::string& name = "Marsh") const { return map_dir_ / (name + ".spawns.json"); }
    std::string read(const fs::path& p) const { return files::try_read_bytes(p).value_or("<missing>"); }
    void put(const std::string& name, const std::string& text) const { files::write_atomic(spawns_file(name), text); }

    // Root log lines under the tag, without the "[respawn]  " prefix.
    std::vector<std::string> lines(const std::string& tag = "respawn") const {
        std::vector<std::string> out;
        const std::string prefix = "[" + tag + "]  ";
        for (const auto& l : file_lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
    std::vector<std::string> lines_with(const std::string& part, const std::string& tag = "respawn") const {
        std::vector<std::string> out;
        for (const auto& l : lines(tag))
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

}  // namespace corvel::testing
