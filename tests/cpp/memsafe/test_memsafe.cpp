// The read-safety gate: each refusal reason, the back-off ladder, map settling, transitions, the
// refusal record, status and the rate-limited re-attach.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "agentlink/agentlink.h"
#include "memsafe/memsafe.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

namespace ms = memsafe;

class Gate : public LoggerTest {
public:
    void SetUp() override {
        LoggerTest::SetUp();
        wait_reattach_done();  // a re-attach another test set off keeps the gate's one thread busy
        seams_.install(agentlink::is_attached_hook(), [this] {
            if (attach_throws) throw std::runtime_error("link gone");
            return attached.load();
        });
        seams_.install(agentlink::attach_enumerate_only_hook(), [this] {
            attach_calls.fetch_add(1);
            if (attach_hold) attach_hold();
            return attach_ok.load();
        });
        seams_.install(shared_state::current_map_hook(), [this] {
            std::lock_guard g(mu);
            if (map_throws) throw std::runtime_error("no map");
            return map;
        });
        ms::reset();
    }
    void TearDown() override {
        wait_reattach_done();
        seams_.restore_all();
        ms::reset();
        LoggerTest::TearDown();
    }

    void set_map(const std::string& name) {
        std::lock_guard g(mu);
        map = name;
    }
    // The gate's first look at the map, then the settle time: reads are open.
    void settle() {
        EXPECT_FALSE(ms::safe_to_read());
        clock_->advance(ms::MAP_SETTLE_SEC);
        ASSERT_TRUE(ms::safe_to_read());
    }
    // The reason of the next answer, or "" when it said yes.
    std::string why(std::string_view purpose = {}) { return ms::safe_to_read(purpose) ? "" : ms::last_refusal(); }
    double backoff_left() { return ms::detail::snapshot().blocked_until - clock_->now(); }
    // Bounded waits for the gate's re-attach thread, generous for a loaded machine.
    void wait_reattach_done() {
        for (int i = 0; i < 2500 && ms::detail::snapshot().reattach_running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    Seams seams_;
    std::mutex mu;
    std::string map = "Brightwater";
    bool map_throws = false;
    std::atomic<bool> attached{true};
    bool attach_throws = false;
    std::atomic<bool> attach_ok{true};
    std::atomic<int> attach_calls{0};
    std::function<void()> attach_hold;
};

TEST_F(Gate, BackOffGrowsFromTheThirdFailureToSixtySeconds) {
    settle();
    const double expected[] = {0, 0, 2, 4, 8, 16, 32, 60, 60, 60};
    for (size_t i = 0; i < std::size(expected); ++i) {
        ms::note_result(false);
        EXPECT_DOUBLE_EQ(std::max(0.0, backoff_left()), expected[i]) << "failure " << i + 1;
    }
    EXPECT_EQ(why(), "backing off after repeated read failures");
    ms::note_result(true);  // one success ends it at once
    EXPECT_EQ(ms::detail::snapshot().consec_failures, 0);
    EXPECT_EQ(why(), "");
}

TEST_F(Gate, ACallExactlyAtTheEndOfTheBackOffIsNotRefusedByIt) {
    settle();
    for (int i = 0; i < 3; ++i) ms::note_result(false);
    clock_->advance(1.999);
    EXPECT_EQ(why(), "backing off after repeated read failures");
    clock_->set(ms::detail::snapshot().blocked_until);
    EXPECT_EQ(why(), "");
}

TEST_F(Gate, EachFailingCheckRefusesWithItsOwnReason) {
    struct Case {
        const char* name;
        std::function<void(Gate&)> arrange;
        const char* purpose;
        const char* reason;
    };
    const Case cases[] = {
        {"open transition", [](Gate&) { ms::transition("walk_off_map").enter(); }, "", "a map transition is in progress"},
        {"detached link", [](Gate& g) { g.attached = false; }, "", "the memory reader is detached (re-attaching)"},
        {"link check fails", [](Gate& g) { g.attach_throws = true; }, "", "the memory reader could not be reached"},
        {"menu pause, mobsnap", [](Gate&) { shared_state::BackgroundPause::begin(); }, "mobsnap",
         "a menu or bag flow owns the client"},
        {"menu pause, no purpose", [](Gate&) { shared_state::BackgroundPause::begin(); }, "",
         "a menu or bag flow owns the client"},
        {"menu pause, death-corroborate", [](Gate&) { shared_state::BackgroundPause::begin(); }, "death-corroborate",
         "a menu or bag flow owns the client"},
        {"map unreadable", [](Gate& g) { g.map_throws = true; }, "", "the current map could not be read"},
        {"another map", [](Gate& g) { g.set_map("Frostvale"); }, "", "the map just changed — waiting for it to settle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ms::reset();
        attached = true;
        attach_throws = map_throws = false;
        set_map("Brightwater");
        settle();
        c.arrange(*this);
        EXPECT_EQ(why(c.purpose), c.reason);
        if (shared_state::pause_background.is_set()) shared_state::BackgroundPause::end();
        ms::transition().leave();
        wait_reattach_done();
    }
}

TEST_F(Gate, MenuExemptPurposesSkipOnlyTheMenuCheck) {
    settle();
    shared_state::BackgroundPause pause;
    for (const char* purpose : {"hp", "pos", "npcfind"}) EXPECT_EQ(why(purpose), "") << purpose;
    EXPECT_EQ(why("HP"), "a menu or bag flow owns the client");  // exact, case-sensitive
    set_map("Frostvale");
    EXPECT_EQ(why("hp"), "the map just changed — waiting for it to settle");
    clock_->advance(5.0);
    EXPECT_EQ(why("hp"), "the map changed recently — still settling");
}

TEST_F(Gate, ReadsOpenTwelveSecondsAfterTheFirstLookAtAMap) {
    EXPECT_EQ(why(), "the map just changed — waiting for it to settle");
    clock_->advance(11.99);
    EXPECT_EQ(why(), "the map changed recently — still settling");
    clock_->advance(0.01);
    EXPECT_EQ(why(), "");
    // case and surrounding blanks do not make another map
    set_map("  BRIGHTWATER ");
    EXPECT_EQ(why(), "");
}

TEST_F(Gate, AMapThatBecomesUnknownRefusesUntilANameIsKnownAgain) {
    settle();
    set_map("   ");
    EXPECT_EQ(why(), "the map just changed — waiting for it to settle");
    for (int i = 0; i < 3; ++i) {
        clock_->advance(20.0);
        EXPECT_EQ(why(), "the current map is unknown");
    }
    set_map("Frostvale");
    EXPECT_EQ(why(), "the map just changed — waiting for it to settle");
}

TEST_F(Gate, NestedTransitionsCountAndAnOldOneStopsBlocking) {
    settle();
    auto outer = ms::transition("restart_and_login");
    auto inner = ms::transition("login in place");
    outer.enter();
    inner.enter();
    inner.leave();
    EXPECT_EQ(why(), "a map transition is in progress");
    EXPECT_EQ(ms::status(), "transition='restart_and_login'");  // the outermost reason
    outer.leave();
    outer.leave();  // more leaves than enters keep the depth at 0
    EXPECT_EQ(ms::detail::snapshot().transition_depth, 0);
    EXPECT_EQ(why(), "");

    {
        ms::TransitionScope stuck("walk_off_map");
        clock_->advance(30.0);
        EXPECT_TRUE(ms::in_transition());
        clock_->advance(0.01);
        EXPECT_FALSE(ms::in_transition());
        EXPECT_EQ(why(), "");
        EXPECT_EQ(ms::status().rfind("transition=", 0), 0u);
    }
    EXPECT_EQ(ms::status(), "clear");
}

TEST_F(Gate, ATransitionGuardLeavesWhenTheOperationThrows) {
    settle();
    try {
        ms::TransitionScope rebuilding("walk_off_map");
        throw std::runtime_error("walk failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ms::detail::snapshot().transition_depth, 0);
    EXPECT_EQ(ms::transition().reason(), "transition");
}

TEST_F(Gate, NoteTransitionRestartsTheSettleOnTheSameMapAndLogsOncePerThirtySeconds) {
    settle();
    ms::note_transition("mid-walk map crossing");
    EXPECT_EQ(why(), "the map just changed — waiting for it to settle");
    clock_->advance(12.0);
    EXPECT_EQ(why(), "");
    ms::note_transition("mid-walk map crossing");
    ms::note_transition("");  // no reason: nothing logged
    int lines = 0;
    for (const auto& l : console_lines())
        if (l == "[memsafe]  world rebuild (mid-walk map crossing) — pausing game-memory reads while the client settles")
            ++lines;
    EXPECT_EQ(lines, 1);
}

TEST_F(Gate, ALongSettleKeepsReadsOffForTheWholeSettleAfterTheNote) {
    settle();
    ms::note_transition("death / respawn", 20.0);
    clock_->advance(1.0);
    EXPECT_EQ(why(), "the map just changed — waiting for it to settle");
    clock_->advance(18.9);  // 19.9 s after the note
    EXPECT_EQ(why(), "the map changed recently — still settling");
    clock_->advance(0.1);
    EXPECT_EQ(why(), "");
}

TEST_F(Gate, ARefusalReasonStaysFreshForThreeSeconds) {
    EXPECT_EQ(ms::last_refusal(), "");
    EXPECT_FALSE(ms::safe_to_read());
    clock_->advance(3.0);
    EXPECT_EQ(ms::last_refusal(), "the map just changed — waiting for it to settle");
    clock_->advance(0.001);
    EXPECT_EQ(ms::last_refusal(), "");
}

TEST_F(Gate, StatusListsTransitionFailuresAndBackOffButNotMapChecks) {
    EXPECT_FALSE(ms::safe_to_read());  // a settle refusal in force
    EXPECT_EQ(ms::status(), "clear");
    ms::note_result(false);
    EXPECT_EQ(ms::status(), "failures=1");
    ms::note_result(false);
    ms::note_result(false);
    ms::TransitionScope t("hearthstone teleport");
    EXPECT_EQ(ms::status(), "transition='hearthstone teleport', failures=3, backoff=2s");
    clock_->advance(2.0);
    EXPECT_EQ(ms::status(), "transition='hearthstone teleport', failures=3");
}

TEST_F(Gate, ResetClearsEverythingButARunningReattach) {
    settle();
    for (int i = 0; i < 4; ++i) ms::note_result(false);
    ms::transition("x").enter();
    ms::reset();
    const auto s = ms::detail::snapshot();
    EXPECT_EQ(s.transition_depth, 0);
    EXPECT_EQ(s.consec_failures, 0);
    EXPECT_EQ(s.blocked_until, 0.0);
    EXPECT_EQ(s.last_map_seen, "");
    EXPECT_EQ(why(), "the map just changed — waiting for it to settle");
}

TEST_F(Gate, ADetachedLinkLeadsToOneReattachAttemptPerThirtySeconds) {
    settle();
    attached = false;
    attach_ok = false;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(ms::safe_to_read());
        wait_reattach_done();
    }
    EXPECT_EQ(attach_calls.load(), 1);
    clock_->advance(29.9);
    EXPECT_FALSE(ms::safe_to_read());
    wait_reattach_done();
    EXPECT_EQ(attach_calls.load(), 1);
    clock_->advance(0.1);
    EXPECT_FALSE(ms::safe_to_read());
    wait_reattach_done();
    EXPECT_EQ(attach_calls.load(), 2);
}

TEST_F(Gate, WhileAReattachRunsReadsSeeATransitionAndOnlyOneThreadRuns) {
    settle();
    attached = false;
    std::atomic<bool> release{false}, inside{false};
    attach_hold = [&] {
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_EQ(why(), "the memory reader is detached (re-attaching)");
    for (int i = 0; i < 2500 && !inside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(inside);
    EXPECT_EQ(why(), "a map transition is in progress");
    clock_->advance(40.0);  // past the rate limit, but the first thread still runs
    ms::detail::kick_reattach_async();
    attached = true;
    release = true;
    wait_reattach_done();
    EXPECT_EQ(attach_calls.load(), 1);
    bool logged = false;
    for (const auto& l : console_lines())
        logged |= l == "[injector]  memory reader had died — re-attached (mob vision / memory HP are back)";
    EXPECT_TRUE(logged);
    EXPECT_FALSE(ms::in_transition());
}

}  // namespace
}  // namespace corvel::testing
