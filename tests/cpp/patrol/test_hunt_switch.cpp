// The hunt switch: the ignore list it builds, a link that cannot come up changing nothing, and the
// hunt reset that both directions run.
#include "../config/fresh_settings.h"
#include "hunt_fixture.h"

namespace corvel::testing {
namespace {

class HuntSwitchTest : public HuntTest {
protected:
    void link(bool attached, std::function<bool()> attach) {
        seams_.install(agentlink::is_attached_hook(), [attached] { return attached; });
        seams_.install(agentlink::attach_enumerate_only_hook(), [this, attach] {
            ++attaches;
            return attach();
        });
    }
    int attaches = 0;
};

TEST_F(HuntSwitchTest, TheIgnoreListIsTheSettingsThenTheCallersNamesNormalised) {
    link(true, [] { return true; });
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        std::optional<std::vector<std::string>> names;
        std::vector<std::string> ignore;
    } cases[] = {
        {{}, std::vector<std::string>{"  Reed TOAD "}, {"belongs to", "guard", "chest", "reed toad"}},
        {{{"ignore_mob", "Totem|Guard"}, {"hunt_ignore_names", "rat,  crow "}},
         std::vector<std::string>{"", " "},
         {"totem", "guard", "rat", "crow"}},
        {{{"ignore_mob", ""}}, std::nullopt, {"belongs to", "guard", "chest"}},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        ASSERT_TRUE(pt::enable_mob_hunt(std::string("Reed Marsh"), c.names));
        EXPECT_EQ(pt::hunt_state().ignore, c.ignore);
    }
    EXPECT_EQ(attaches, 0) << "an attached link is not attached again";
    EXPECT_TRUE(pt::hunt_enabled());
    EXPECT_EQ(pt::hunt_state().region, "Reed Marsh");
}

TEST_F(HuntSwitchTest, ALinkThatCannotComeUpReturnsFalseAndChangesNothing) {
    link(true, [] { return true; });
    ASSERT_TRUE(pt::enable_mob_hunt(std::string("Reed Marsh"), std::vector<std::string>{"toad"}));
    const auto before = pt::hunt_state();
    struct Case {
        std::function<bool()> attach;
        const char* line;
    } cases[] = {
        {[] { return false; }, "[hunt]  attach failed; farming without mob vision"},
        {[]() -> bool { throw std::runtime_error("no agent"); }, "[hunt]  attach failed (no agent); farming without mob vision"},
    };
    for (const auto& c : cases) {
        console_.clear();
        link(false, c.attach);
        EXPECT_FALSE(pt::enable_mob_hunt(std::string("Ash Fields"), std::vector<std::string>{"crow"}));
        EXPECT_EQ(console_lines(), std::vector<std::string>{c.line});
        const auto after = pt::hunt_state();
        EXPECT_TRUE(after.enabled);
        EXPECT_EQ(after.region, before.region);
        EXPECT_EQ(after.ignore, before.ignore);
    }
}

TEST_F(HuntSwitchTest, DisablingKeepsTheRegionAndTheIgnoreList) {
    link(true, [] { return true; });
    ASSERT_TRUE(pt::enable_mob_hunt(std::string("Reed Marsh"), std::vector<std::string>{"toad"}));
    pt::disable_mob_hunt();
    EXPECT_FALSE(pt::hunt_enabled());
    EXPECT_EQ(pt::hunt_state().region, "Reed Marsh");
    ASSERT_FALSE(pt::hunt_state().ignore.empty());
    EXPECT_EQ(pt::hunt_state().ignore.back(), "toad");
}

TEST_F(HuntSwitchTest, EachSwitchStartsTheHuntAfresh) {
    link(true, [] { return true; });
    for (auto flip : {+[] { pt::enable_mob_hunt(); }, +[] { pt::disable_mob_hunt(); }}) {
        in_view({{-1, 8, 50, 105000, 100000, "Bog Rat"}});
        pt::reset_snap_cache();
        ASSERT_TRUE(pt::hunt_nearest_tile("Reed Marsh"));
        ASSERT_TRUE(pt::hunt_last_pick());
        pt::hunt_skip_name("Marsh Wisp");
        pt::spin_arm("relocate");
        pt::set_hazard_bail("escaped");
        pt::spin_check();
        ASSERT_EQ(pt::spin_reason(), "hazard-escape");
        const int reads = mobsnaps.load();
        flip();
        EXPECT_FALSE(pt::hunt_last_pick());
        EXPECT_EQ(pt::hunt_last_id(), "-1") << "the last id stays";
        EXPECT_FALSE(pt::name_blacklisted("Marsh Wisp"));
        EXPECT_FALSE(nav::walk_check()) << "the hook is disarmed";
        EXPECT_EQ(pt::spin_reason(), std::nullopt);
        pt::snap_cached(30.0);
        EXPECT_EQ(mobsnaps.load(), reads + 1) << "the next blocking read goes to the agent";
        EXPECT_FALSE(pt::calibrated_scale());
    }
}

}  // namespace
}  // namespace corvel::testing
