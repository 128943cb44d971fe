// The hearthstone against a scripted game: nothing pressed without a key or for a stone the binding
// passes left unbound or found used up, no key at all during the cast, "e" on every pass after it,
// and a landing proven only by a map name that really changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "restock/hotkey_book.h"
#include "restock/restock.h"
#include "session/hearthstone.h"
#include "session_fixture.h"
#include "shared_state/position.h"

namespace corvel::testing {
namespace {

class Hearthstone : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        config::set("hearthstone_key", std::string("h"));
        seams_.install(shared_state::current_map_hook(), [this] { return map_; });
        on_key_ = [this](const std::string& k) {
            if (k == "h") cast_at_ = now();
            // The game names the new map only when asked, once the 3.5 s cast has landed.
            if (k == "e" && cast_at_ > 0 && now() - cast_at_ >= 3.5 && !landing_.empty()) map_ = landing_;
            if (k == "e" && first_e_ < 0) first_e_ = now() - cast_at_;
        };
    }
    std::string map_ = "Bloodmoor Hollow";
    std::string landing_ = "Ashford";
    double cast_at_ = 0, first_e_ = -1;
};

TEST_F(Hearthstone, ABlankKeyPressesNothing) {
    config::set("hearthstone_key", std::string("   "));
    EXPECT_FALSE(session::use_hearthstone());
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(logged("boss").empty());
}

TEST_F(Hearthstone, AStoneTheBindingPassesLeftUnboundOrFoundGoneIsNeverPressed) {
    using Pass = restock::CompletedPass;
    const Pass absent{{"hearthstone", "large red potion"}, {"hearthstone"}, {}, {}, 1};
    const Pass bound{{"hearthstone", "large red potion"}, {}, {}, {}, 2};
    // A later pass whose table no longer names the stone keeps its absence count but binds nothing.
    const Pass without{{"large red potion"}, {}, {}, {}, 1};
    const std::string unbound_line =
        "Hearthstone is not bound to a key this session \u2014 walking out of the boss map instead of pressing a key "
        "that cannot do anything and waiting beside the boss";
    const std::string gone_line =
        "no Hearthstone left (it was used on an earlier escape) \u2014 walking out of the boss map instead of waiting "
        "for a teleport that cannot happen";
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::optional<std::string> line, spoken;  // none: the key is pressed
    };
    const Case cases[] = {
        {"bound", {bound}, std::nullopt, std::nullopt},
        {"unbound once", {absent}, unbound_line, "No hearthstone bound. Walking out."},
        {"absent twice: unbound is told first", {absent, absent}, unbound_line, "No hearthstone bound. Walking out."},
        {"used up", {absent, absent, without}, gone_line, "No hearthstone. Walking out."},
        {"back in the bag", {absent, absent, bound}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restock::reset_hotkey_state();
        for (const Pass& p : c.passes) restock::record_completed_pass(p);
        keys_.clear();
        const std::size_t spoken_before = speech_->spoken().size();
        EXPECT_FALSE(session::use_hearthstone(0.0));
        logger::flush();
        const auto boss = logged("boss");
        if (c.line) {
            EXPECT_TRUE(keys_.empty());
            ASSERT_FALSE(boss.empty());
            EXPECT_EQ(boss.back(), *c.line);
            const auto words = speech_->spoken();
            EXPECT_NE(std::find(words.begin() + static_cast<long>(spoken_before), words.end(), *c.spoken), words.end());
        } else {
            EXPECT_EQ(count("h"), 1);
        }
    }
    restock::reset_hotkey_state();
}

TEST_F(Hearthstone, ASilentLandingIsFoundByTheAnnounceKeyAfterTheCast) {
    EXPECT_TRUE(session::use_hearthstone());
    ASSERT_FALSE(keys_.empty());
    EXPECT_EQ(keys_.front(), "h");
    EXPECT_GE(first_e_, 3.5);
    EXPECT_LT(first_e_, 4.1);
    const auto lines = logged("boss");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Hearthstone pressed (key 'h') \u2014 teleporting to town");
    EXPECT_EQ(lines.back(), "Hearthstone landed on 'Ashford'");
}

TEST_F(Hearthstone, AMapNameDifferingOnlyInCaseIsNoLanding) {
    landing_ = "BLOODMOOR HOLLOW";
    EXPECT_FALSE(session::use_hearthstone(8.0));
    ASSERT_FALSE(logged("boss").empty());
    EXPECT_EQ(logged("boss").back(), "Hearthstone: map did not change within the timeout \u2014 will walk out instead");
    // One on every 0.5 s pass from 3.5 s on (each press takes the fixture a moment).
    EXPECT_GE(count("e"), 9);
    EXPECT_LE(count("e"), 10);
}

TEST_F(Hearthstone, NoStartingMapCanNeverProveALanding) {
    map_ = "";
    EXPECT_FALSE(session::use_hearthstone(6.0));
}

TEST_F(Hearthstone, NoTimeOrAGraceLongerThanTheWaitSendsNoAnnounceKey) {
    EXPECT_FALSE(session::use_hearthstone(0.0));
    EXPECT_EQ(count("h"), 1);
    EXPECT_EQ(count("e"), 0);
    config::set("hearthstone_cast_grace", 10.0);
    EXPECT_FALSE(session::use_hearthstone(5.0));
    EXPECT_EQ(count("e"), 0);
}

}  // namespace
}  // namespace corvel::testing
