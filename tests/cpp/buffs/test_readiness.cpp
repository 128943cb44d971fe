// Readiness of one slot (clocks before any T reading) and the rage and combos family's pacing.
#include "../config/fresh_settings.h"
#include "buffs_fixture.h"

namespace corvel::testing {
namespace {

class BuffReadiness : public BuffsTest {};

TEST_F(BuffReadiness, ClocksDecideBeforeAnyReading) {
    struct Case {
        const char* what;
        const char* condition;
        double requirement;
        double recast;
        double cast_ago;  // < 0: never cast
        const char* t;     // the T reply, or nullptr for none
        bool ready;
        bool reads_t;
    } cases[] = {
        {"time, never cast", "time cooldown", 30, 0, -1, "90;1.0", true, false},
        {"time, 29 s ago", "time cooldown", 30, 0, 29, "90;1.0", false, false},
        {"time, 30 s ago", "time cooldown", 30, 0, 30, "90;1.0", true, false},
        {"time, zero requirement", "time cooldown", 0, 0, -1, "90;1.0", false, false},
        {"rage, zero requirement", "rage", 0, 0, -1, "90;1.0", false, false},
        {"combos, zero requirement", "combos", 0, 0, -1, "90;1.0", false, false},
        {"rage cast half a second ago", "rage", 50, 0, 0.5, "90;1.0", false, false},
        {"rage cast a second ago", "rage", 50, 0, 1.0, "90;1.0", true, true},
        {"combos cast 100 s ago", "combos", 5, 0, 100, "9;1.0", false, false},
        {"combos cast 120 s ago", "combos", 5, 0, 120, "9;1.0", true, true},
        {"rage held up inside its recast", "rage", 50, 120, 60, "90;1.0", false, false},
        {"rage after its recast", "rage", 50, 120, 120, "90;1.0", true, true},
        {"rage below its requirement", "rage", 50, 0, -1, "49;1.0", false, true},
        {"rage exactly at its requirement", "rage", 50, 0, -1, "50;1.0", true, true},
        {"no T reply", "rage", 50, 0, -1, nullptr, false, true},
        {"a class without rage", "rage", 50, 0, -1, "s12 e34;96.0", false, true},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        buffs::reset_state();
        forget();
        slot(1, c.condition, c.requirement, false, c.recast);
        const auto skills = buffs::configured_skills();
        if (c.cast_ago >= 0) buffs::mark_used(skill(1), skills, clock_->now() - c.cast_ago);
        t_line = c.t ? std::optional<std::string>(c.t) : std::nullopt;
        EXPECT_EQ(buffs::is_ready(skill(1), clock_->now(), skills), c.ready) << c.what;
        EXPECT_EQ(queries().size(), c.reads_t ? 1u : 0u) << c.what;
    }
}

TEST_F(BuffReadiness, ASharedSlotCountsFromItsGroupsClock) {
    slot(1, "time cooldown", 30);
    slot(2, "time cooldown", 30);
    const auto skills = buffs::configured_skills();
    buffs::mark_used(skill(1), skills, clock_->now() - 10);
    EXPECT_FALSE(buffs::is_ready(skill(2), clock_->now(), skills)) << "slot 2 has never cast, but its group has";
    clock_->advance(20);
    EXPECT_TRUE(buffs::is_ready(skill(2), clock_->now(), skills));
}

TEST_F(BuffReadiness, OneConditionalBuffCastsAtMostEveryTwoMinutes) {
    slot(1, "rage", 50);
    slot(2, "time cooldown", 30);
    const auto skills = buffs::configured_skills();
    const double t = clock_->now();
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(1), skills, t));
    buffs::mark_conditional_used(skill(1), skills, t);
    EXPECT_FALSE(buffs::conditional_turn_allowed(skill(1), skills, t + 119.9));
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(1), skills, t + 120));
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(2), skills, t)) << "time slots are never paced";
    EXPECT_EQ(buffs::detail::conditional_next_id(), std::nullopt) << "a family of one keeps no turn";
}

TEST_F(BuffReadiness, TheFamilyTakesTurnsByIdEveryMinute) {
    slot(1, "rage", 50);
    slot(3, "combos", 5);
    const auto skills = buffs::configured_skills();
    const double t = clock_->now();
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(1), skills, t));
    EXPECT_FALSE(buffs::conditional_turn_allowed(skill(3), skills, t));
    buffs::mark_conditional_used(skill(1), skills, t);
    EXPECT_FALSE(buffs::conditional_turn_allowed(skill(3), skills, t + 59.9));
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(3), skills, t + 60));
    EXPECT_FALSE(buffs::conditional_turn_allowed(skill(1), skills, t + 600)) << "slot 1 waits for slot 3's cast";
    buffs::mark_conditional_used(skill(3), skills, t + 60);
    EXPECT_EQ(buffs::detail::conditional_next_id(), 1);
}

TEST_F(BuffReadiness, AMemberThatNeverBecomesReadyKeepsTheTurn) {
    slot(1, "rage", 50);
    slot(3, "rage", 10);
    t_line = "20;1.0";  // enough for slot 3, never for slot 1
    for (int i = 0; i < 5; ++i) {
        clock_->advance(61);
        EXPECT_FALSE(buffs::maybe_use(false));
    }
    EXPECT_TRUE(presses().empty());
}

TEST_F(BuffReadiness, TheFightListMakesItsOwnFamily) {
    slot(1, "rage", 50, /*fights=*/true);
    slot(3, "combos", 5, /*fights=*/false);
    const auto all = buffs::configured_skills();
    const buffs::Skills fight{skill(1)};
    const double t = clock_->now();
    buffs::mark_conditional_used(skill(1), fight, t);
    EXPECT_FALSE(buffs::conditional_turn_allowed(skill(1), fight, t + 119)) << "one member in fights: 120 s";
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(1), fight, t + 120)) << "and no turn to wait for";
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(1), all, t + 60)) << "two between kills: 60 s, slot 1's turn still";
}

TEST_F(BuffReadiness, AStoredTurnOutsideTheFightListIsReset) {
    slot(1, "rage", 50, false);
    slot(2, "rage", 60, true);
    slot(3, "combos", 5, true);
    buffs::detail::set_conditional_next_id(1);
    const buffs::Skills fight{skill(2), skill(3)};
    EXPECT_TRUE(buffs::conditional_turn_allowed(skill(2), fight, clock_->now()));
    EXPECT_EQ(buffs::detail::conditional_next_id(), 2);
}

TEST_F(BuffReadiness, RageBuffWaitingAndComboReservation) {
    struct Case {
        const char* what;
        std::function<void(BuffReadiness&)> configure;
        std::optional<int> metric;
        bool in_combat;
        bool waiting;
        bool reserved;
    } cases[] = {
        {"nothing configured", [](BuffReadiness&) {}, 99, true, false, false},
        {"a fight rage buff, rage below", [](BuffReadiness& t) { t.slot(1, "rage", 50, true); }, 40, true, false, false},
        {"a fight rage buff, rage enough", [](BuffReadiness& t) { t.slot(1, "rage", 50, true); }, 50, true, true, false},
        {"a fight rage buff, no metric", [](BuffReadiness& t) { t.slot(1, "rage", 50, true); }, std::nullopt, true, true, false},
        {"a rage buff not for fights", [](BuffReadiness& t) { t.slot(1, "rage", 50, false); }, 90, true, false, false},
        {"the same between kills", [](BuffReadiness& t) { t.slot(1, "rage", 50, false); }, 90, false, true, false},
        {"a combos buff reserves whatever the count", [](BuffReadiness& t) { t.slot(2, "combos", 5, false); }, 0, true, false, true},
        {"a zero combos requirement reserves nothing", [](BuffReadiness& t) { t.slot(2, "combos", 0, true); }, 0, true, false, false},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        buffs::reset_state();
        forget();
        c.configure(*this);
        EXPECT_EQ(buffs::rage_buff_waiting(c.metric, c.in_combat), c.waiting) << c.what;
        EXPECT_EQ(buffs::combo_reservation_active(), c.reserved) << c.what;
        EXPECT_TRUE(queries().empty()) << c.what << ": no T reading";
    }
}

TEST_F(BuffReadiness, TheComboReservationFollowsTheFamilyClock) {
    slot(2, "combos", 5);
    buffs::mark_conditional_used(skill(2), buffs::configured_skills(), clock_->now());
    EXPECT_FALSE(buffs::combo_reservation_active());
    clock_->advance(120);
    EXPECT_TRUE(buffs::combo_reservation_active());
}

}  // namespace
}  // namespace corvel::testing
