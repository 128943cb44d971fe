#pragma once
// Wall recorder tests: the map-data fixture (fresh folder, manual clock, captured console, settings),
// the recorder as in a fresh process, and the real recorder behind navigation's wall loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../navigation/nav_fixture.h"
#include "navigation/live_walls.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel {
inline std::ostream& operator<<(std::ostream& os, const TileRect& r) {
    return os << "(" << r.x0 << ", " << r.x1 << ", " << r.y0 << ", " << r.y1 << ")";
}
}  // namespace corvel

namespace corvel::testing {

namespace wr = corvel::wall_recorder;

class RecorderTest : public NavTest {
protected:
    void SetUp() override {
        wr::install_hooks();
        NavTest::SetUp();
        // The game's map number stays the test's; the recorder hooks of the loader are the real ones.
        seams_.install(agentlink::collmap_hook(), [](double) -> std::optional<std::string> { return std::nullopt; });
        wr::detail::reset_for_tests();
    }

    bool fake_recorder() const override { return false; }

    void TearDown() override {
        wr::detail::reset_for_tests();
        NavTest::TearDown();
    }

    static void on_map(const std::string& name) { shared_state::set_current_map(name); }

    static wr::TileSet tiles(std::initializer_list<nav::TilePos> list) { return wr::TileSet(list); }

    static wr::TileSet square(int cx, int cy, int d) {
        wr::TileSet out;
        for (int x = cx - d; x <= cx + d; ++x)
            for (int y = cy - d; y <= cy + d; ++y) out.insert({x, y});
        return out;
    }

    static wr::RegionRecord record_of(const std::string& key) {
        auto store = wr::detail::store();
        auto it = store.find(key);
        return it == store.end() ? wr::RegionRecord{} : it->second;
    }

    static bool has_record(const std::string& key) { return wr::detail::store().count(key) != 0; }

    static bool is_dirty(const std::string& key) {
        auto d = wr::detail::dirty();
        auto it = d.find(key);
        return it != d.end() && it->second;
    }

    fs::path learn_file(const std::string& key) const { return map_dir_ / (key + ".learn.json"); }

    // A learn file as another run left it.
    void learn_file_holds(const std::string& key, const std::string& json) { write(key + ".learn.json", json); }

    // Files in the map-data folder, sorted.
    std::vector<std::string> folder() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(map_dir_, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace corvel::testing
