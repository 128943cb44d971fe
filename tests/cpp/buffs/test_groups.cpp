// Shared cooldown groups: which slots share, their one clock and their strict turns, seen through
// the caster over a manual clock.
#include "../config/fresh_settings.h"
#include "buffs_fixture.h"

namespace corvel::testing {
namespace {

using buffs::GroupSig;

class BuffGroups : public BuffsTest {
protected:
    // The caster's answers at each time (seconds from the start): the slot pressed, or 0.
    std::vector<int> casts_at(const std::vector<double>& times) {
        const double start = clock_->now();
        std::vector<int> out;
        for (double t : times) {
            clock_->set(start + t);
            const auto before = presses().size();
            const bool pressed = buffs::maybe_use(false);
            const auto now = presses();
            EXPECT_EQ(pressed, now.size() == before + 1) << "at " << t;
            out.push_back(pressed && !now.empty() ? std::stoi(now.back()) : 0);
        }
        return out;
    }
};

TEST_F(BuffGroups, CastsFollowTheGroupsAndTheirTurns) {
    struct Case {
        const char* what;
        std::function<void(BuffGroups&)> configure;
        std::vector<double> times;
        std::vector<int> casts;
    } cases[] = {
        {"two alike slots alternate on one clock",
         [](BuffGroups& t) { t.slot(1, "time cooldown", 30); t.slot(2, "time cooldown", 30); },
         {0, 0, 29, 30, 30, 59, 60, 90}, {1, 0, 0, 2, 0, 0, 1, 2}},
        {"alike slots with use-both keep their own clocks",
         [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(2, "time cooldown", 30);
             t.set({{"buf_use_both_when_available", "true"}});
         },
         {0, 0, 0, 30, 30}, {1, 2, 0, 1, 2}},
        {"a declared pair shares even with use-both; each member keeps its own duration",
         [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(2, "time cooldown", 45);
             t.set({{"buf_skill_1_2_share_cd", "true"}, {"buf_use_both_when_available", "true"}});
         },
         {0, 30, 44, 45, 74, 75}, {1, 0, 0, 2, 0, 1}},
        {"an ungrouped slot alike to a declared group's member fires on its own clock",
         [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(2, "time cooldown", 30); t.slot(3, "time cooldown", 45);
             t.set({{"buf_skill_1_3_share_cd", "true"}});
         },
         {0, 0, 0, 30, 30, 45, 60, 60}, {1, 2, 0, 2, 0, 3, 2, 0}},
        {"the same with the ungrouped slot lowest",
         [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(2, "time cooldown", 30); t.slot(3, "time cooldown", 45);
             t.set({{"buf_skill_2_3_share_cd", "true"}});
         },
         {0, 0, 0, 30, 45, 60, 90}, {1, 2, 0, 1, 3, 1, 1}},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        buffs::reset_state();
        forget();
        c.configure(*this);
        EXPECT_EQ(casts_at(c.times), c.casts) << c.what;
    }
}

TEST_F(BuffGroups, DeclaredGroupsMergeAndApplyOnlyToTimeSlots) {
    struct Case {
        const char* what;
        std::function<void(BuffGroups&)> configure;
        int id;
        std::optional<std::vector<int>> group;
    } cases[] = {
        {"1_2 and 2_3 merge", [](BuffGroups& t) {
             for (int i : {1, 2, 3}) t.slot(i, "time cooldown", 30 + i);
             t.set({{"buf_skill_1_2_share_cd", "1"}, {"buf_skill_2_3_share_cd", "on"}});
         }, 1, std::vector<int>{1, 2, 3}},
        {"1_2 and 2_3 merge, seen from slot 3", [](BuffGroups& t) {
             for (int i : {1, 2, 3}) t.slot(i, "time cooldown", 30 + i);
             t.set({{"buf_skill_1_2_share_cd", "1"}, {"buf_skill_2_3_share_cd", "on"}});
         }, 3, std::vector<int>{1, 2, 3}},
        {"a rage slot is in no declared group", [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(3, "rage", 50);
             t.set({{"buf_skill_1_3_share_cd", "true"}});
         }, 1, std::nullopt},
        {"the triple needs all three slots; the pair still applies", [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(3, "time cooldown", 40);
             t.set({{"buf_skill_1_2_3_share_cd", "true"}, {"buf_skill_1_3_share_cd", "true"}});
         }, 3, std::vector<int>{1, 3}},
        {"the triple alone", [](BuffGroups& t) {
             t.slot(1, "time cooldown", 30); t.slot(2, "time cooldown", 40);
             t.set({{"buf_skill_1_2_3_share_cd", "true"}});
         }, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        c.configure(*this);
        const auto skills = buffs::configured_skills();
        EXPECT_EQ(buffs::explicit_group(skill(c.id), skills), c.group) << c.what;
        const GroupSig sig = buffs::group_sig(skill(c.id), skills);
        if (c.group) EXPECT_EQ(sig, GroupSig(*c.group)) << c.what;
        else EXPECT_EQ(sig, GroupSig(buffs::signature(skill(c.id)))) << c.what;
    }
}

TEST_F(BuffGroups, RageSlotsAlikeShareAndTakeTurns) {
    slot(1, "rage", 50);
    slot(2, "rage", 50);
    auto skills = buffs::configured_skills();
    EXPECT_TRUE(buffs::is_shared(skill(1), skills));
    EXPECT_TRUE(buffs::turn_allowed(skill(1), skills));
    EXPECT_FALSE(buffs::turn_allowed(skill(2), skills));
    buffs::mark_used(skill(1), skills, clock_->now());
    EXPECT_FALSE(buffs::turn_allowed(skill(1), skills));
    EXPECT_TRUE(buffs::turn_allowed(skill(2), skills));

    config::set("buf_skill_2_rage_requirement", std::string("60"));
    skills = buffs::configured_skills();
    EXPECT_FALSE(buffs::is_shared(skill(1), skills));
    EXPECT_TRUE(buffs::turn_allowed(skill(1), skills));
    EXPECT_TRUE(buffs::turn_allowed(skill(2), skills));
}

TEST_F(BuffGroups, AStaleTurnIsRepairedToTheLowestMember) {
    slot(1, "time cooldown", 30);
    slot(2, "time cooldown", 30);
    const auto skills = buffs::configured_skills();
    const GroupSig sig = buffs::group_sig(skill(1), skills);
    buffs::detail::set_shared_next(sig, 3);  // slot 3 has left the group
    EXPECT_FALSE(buffs::turn_allowed(skill(2), skills));
    EXPECT_EQ(buffs::detail::shared_next(), (std::vector<std::pair<GroupSig, int>>{{sig, 1}}));
    EXPECT_TRUE(buffs::turn_allowed(skill(1), skills));
}

TEST_F(BuffGroups, InAFightASlotWithoutItsTwinKeepsItsOwnClock) {
    slot(1, "time cooldown", 30, /*fights=*/true);
    slot(2, "time cooldown", 30, /*fights=*/false);
    ASSERT_TRUE(buffs::maybe_use(true));
    EXPECT_EQ(presses(), std::vector<std::string>{"1"});
    EXPECT_TRUE(buffs::detail::shared_last_used().empty()) << "the group's clock does not learn of it";
    EXPECT_EQ(buffs::detail::skill_last_used(), (std::vector<std::pair<int, double>>{{1, clock_->now()}}));
}

}  // namespace
}  // namespace corvel::testing
