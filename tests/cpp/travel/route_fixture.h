#pragma once
// Route tests: a fresh map-data folder, the manual clock (plain sleeps move it), and a scripted game
// behind the walking layer. Every walk, edge push and wall load is noted in `calls_` ("goto 10,20
// 240", "push east 20", "walls 12"), and `on_walk_` may move the character to another map; the map id
// the game reports is `game_id_` (none while unset), read through agentlink's seam.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../navigation/nav_fixture.h"
#include "atlas/atlas.h"
#include "base/text.h"
#include "navigation/goposition.h"
#include "navigation/walk_off_map.h"
#include "navigation/wall_files.h"
#include "shared_state/abort_pump.h"
#include "travel/travel.h"

namespace corvel::testing {

class RouteTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        travel::detail::reset_for_tests();
        atlas::detail::reset_for_tests();
        seams_.install(clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double timeout) {
            note(fmt::format("goto {},{} {}", x, y, text::format_g(timeout)));
            if (walk_error_) throw RuntimeError(*walk_error_);
            if (on_walk_) on_walk_("goto", x, y);
            return true;
        });
        seams_.install(navigation::walk_off_map_hook(), [this](const std::string& direction, double timeout) {
            note(fmt::format("push {} {}", direction, text::format_g(timeout)));
            if (on_walk_) on_walk_("push " + direction, 0, 0);
            return true;
        });
        seams_.install(navigation::load_mapwall_hook(), [this](std::string_view name) {
            note("walls " + std::string(name));
        });
        seams_.install(shared_state::abort_pump_hook(), [this] {
            ++pumps_;
            if (abort_after_ >= 0 && pumps_ > abort_after_) throw ScriptExit{"Script aborted by user.", 1};
        });
    }

    void TearDown() override {
        travel::detail::reset_for_tests();
        atlas::detail::reset_for_tests();
        NavTest::TearDown();
    }

    void note(const std::string& call) {
        std::lock_guard g(mu_);
        calls_.push_back(call);
    }

    std::vector<std::string> calls() {
        std::lock_guard g(mu_);
        return calls_;
    }

    // The calls that moved the character (walks and pushes), without the wall loads.
    std::vector<std::string> moves() {
        std::vector<std::string> out;
        for (const auto& c : calls())
            if (!c.starts_with("walls ")) out.push_back(c);
        return out;
    }

    // Root log lines under a tag, without the "[tag]  " prefix.
    std::vector<std::string> lines(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string prefix = "[" + tag + "]  ";
        for (const auto& l : file_lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }

    std::function<void(const std::string& what, int x, int y)> on_walk_;
    std::optional<std::string> walk_error_;
    std::vector<std::string> calls_;
    int pumps_ = 0;
    int abort_after_ = -1;  // the pump raises the run's exit after this many calls (-1: never)
};

}  // namespace corvel::testing
