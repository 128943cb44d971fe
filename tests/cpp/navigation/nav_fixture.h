#pragma once
// Map-data tests: a fresh map-data folder, the navigation state of a fresh process, the game's map
// number and the recorder answered by the test, and the logger fixture (manual clock, console capture,
// root log in a temporary folder).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "agentlink/agentlink.h"
#include "navigation/collmap.h"
#include "navigation/flood.h"
#include "navigation/hooks.h"
#include "navigation/map_index.h"
#include "navigation/position.h"
#include "navigation/wall_files.h"
#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"
#include "shared_state/position.h"

namespace corvel {
inline std::ostream& operator<<(std::ostream& os, const WallRect& r) {
    return os << "(" << r.x1 << ", " << r.x2 << ", " << r.y1 << ", " << r.y2 << ")";
}
inline std::ostream& operator<<(std::ostream& os, const TilePos& t) { return os << "(" << t.x << ", " << t.y << ")"; }
}  // namespace corvel

namespace corvel::testing {

namespace nav = corvel::navigation;

class NavTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        map_dir_ = fresh_temp_dir("corvel-mapdata");
        nav::detail::set_map_data_dir_for_tests(map_dir_);
        install_seams();
        console_.clear();
    }

    void TearDown() override {
        seams_.restore_all();
        nav::detail::set_map_data_dir_for_tests({});
        std::error_code ec;
        fs::remove_all(map_dir_, ec);
        LoggerTest::TearDown();
    }

    // The recorder's answers to the wall loader stay the test's unless a fixture wants the real ones.
    virtual bool fake_recorder() const { return true; }

    void install_seams() {
        seams_.install(agentlink::rpc_mapid_hook(), [this](double) {
            ++game_asked_;
            std::lock_guard g(mu_);
            return game_id_;
        });
        seams_.install(agentlink::collmap_hook(), [this](double) -> std::optional<std::string> {
            ++agent_asked_;
            if (during_agent_call_) during_agent_call_();
            return agent_reply_;
        });
        if (!fake_recorder()) return;
        seams_.install(nav::proven_walkable_hook(), [this](const std::string& region) {
            std::lock_guard g(mu_);
            seed_regions_.push_back(region);
            return seed_;
        });
        seams_.install(nav::reapply_after_load_hook(), [this](const std::string& filename) {
            std::lock_guard g(mu_);
            reapplied_.push_back(filename);
        });
    }

    fs::path write(const std::string& name, std::string_view bytes) {
        fs::path p = map_dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::vector<nav::WallRect> walls() { return nav::walls().items(); }

    void game_reports(std::optional<long long> id) {
        std::lock_guard g(mu_);
        game_id_ = id;
    }

    Seams seams_;
    fs::path map_dir_;
    std::mutex mu_;
    std::optional<long long> game_id_;
    std::atomic<int> game_asked_{0};
    std::vector<nav::TilePos> seed_;
    std::vector<std::string> seed_regions_;
    std::vector<std::string> reapplied_;
    std::optional<std::string> agent_reply_;
    std::function<void()> during_agent_call_;
    std::atomic<int> agent_asked_{0};
};

}  // namespace corvel::testing
