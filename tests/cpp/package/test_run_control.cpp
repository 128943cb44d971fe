#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/errors.h"
#include "config/config.h"
#include "package/run_control.h"

namespace pk = corvel::package;
namespace config = corvel::config;

namespace {

// The flags' tests run with no game window on the desktop; background mode keeps the focus stage
// from holding the pump for a window that is not there.
struct RunFlags : ::testing::Test {
    void SetUp() override {
        pk::set_background_mode(true);
        pk::set_abort_flag(false);
        pk::reset_pause_announcement();  // an earlier test may have left a pause announced
        config::set("abort_script", std::string("False"));
        config::set("game_paused", std::string("False"));
    }
    void TearDown() override {
        SetUp();
        pk::set_background_mode(false);
    }
};

std::string abort_message() {
    try {
        pk::check_abort();
    } catch (const corvel::ScriptExit& e) {
        return e.message;
    }
    return "(returned)";
}

// An agent_port that is no port stops the start with the reason, rather than reaching for the default
// port where nothing of the user's listens; unset is the default.
TEST(AgentPort, APortThatIsNoPortEndsTheStartSayingSo) {
    const std::optional<std::string> saved = config::get("agent_port");
    const std::pair<const char*, const char*> cases[] = {
        {"7777", ""}, {" 1 ", ""}, {"65535", ""}, {"", ""},
        {"4893O", "agent_port 4893O is not a port; the bot did not start."},
        {"0", "agent_port 0 is not a port; the bot did not start."},
        {"70000", "agent_port 70000 is not a port; the bot did not start."},
        {" 77.5 ", "agent_port 77.5 is not a port; the bot did not start."}};
    for (const auto& [value, said] : cases) {
        config::set("agent_port", std::string(value));
        EXPECT_EQ(pk::agent_port_fault().value_or(""), said) << value;
    }
    config::set("agent_port", saved.value_or("1"));
}

TEST_F(RunFlags, AbortSettingCountsOnlyWhenExactlyTrue) {
    const std::pair<const char*, bool> cases[] = {
        {"true", false}, {"1", false}, {"yes", false}, {"True ", false}, {"True", true}};
    for (const auto& [value, aborts] : cases) {
        config::set("abort_script", std::string(value));
        EXPECT_EQ(abort_message(), aborts ? "Script aborted by user." : "(returned)") << value;
    }
}

TEST_F(RunFlags, AbortFlagRaisesBeforeAnyWaitAndTimewaitToo) {
    pk::set_abort_flag(true);
    config::set("game_paused", std::string("True"));  // the abort test comes first: no pause is entered
    EXPECT_EQ(abort_message(), "Script aborted by user.");
    EXPECT_THROW(pk::timewait(5.0), corvel::ScriptExit);
    EXPECT_FALSE(pk::pause_announce_state().announced);
}

TEST_F(RunFlags, NonPositiveWaitsReturnWithoutPumping) {
    pk::set_abort_flag(true);  // a pump call would throw
    EXPECT_NO_THROW(pk::timewait(0));
    EXPECT_NO_THROW(pk::timewait(-2.5));
}

TEST_F(RunFlags, ResumeWithoutAnnouncedPauseDoesNothing) {
    const auto before = pk::pause_announce_state();
    ASSERT_FALSE(before.announced);
    pk::announce_resume_once("bot", "Resumed by user.", "Bot resumed.");
    const auto after = pk::pause_announce_state();
    EXPECT_EQ(after.resume_time, before.resume_time);
    EXPECT_FALSE(after.announced);
}

TEST(DcLadder, ResetClearsEveryTime) {
    pk::dc_reset();
    const pk::DcState d = pk::dc_state();
    EXPECT_EQ(d.since, 0.0);
    EXPECT_EQ(d.next_nag, 0.0);
    EXPECT_FALSE(d.relaunch_tried);
}

TEST(ClassArchetypes, BothSpellingsAreKeys) {
    int orc = 0, sorc = 0;
    for (const auto& [cls, arch] : pk::class_archetypes()) {
        if (cls == "orc" || cls == "ork") orc += arch == "melee";
        if (cls == "sorcerer" || cls == "sorceror") sorc += arch == "healer";
    }
    EXPECT_EQ(orc, 2);
    EXPECT_EQ(sorc, 2);
    EXPECT_EQ(pk::class_archetypes().size(), 10u);
}

}  // namespace
