// Who is logged in: the agent reader against a scripted agent (its failures all read as no identity),
// the problem report carrying the id it reads, and the character-panel reader on a fake desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../agentlink/fake_agent.h"
#include "../config/temp_dir.h"
#include "../keyboard/keyboard_fixture.h"
#include "../logger/logger_fixture.h"
#include "actions/actions.h"
#include "actions/session_identity.h"
#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "cloud/cloud.h"
#include "navigation/hooks.h"
#include "report/report.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

namespace al = agentlink;
using actions::CharNameId;
using Reply = std::optional<std::vector<std::string>>;

// ---- the agent reader -------------------------------------------------------------------------------

class AgentReader : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        al::stop();
        config::set("agent_host", std::string("127.0.0.1"));
        config::set("agent_port", static_cast<int64_t>(agent_.port()));
    }
    void TearDown() override {
        al::stop();
        LoggerTest::TearDown();
    }
    // Answers ping (unless silent) and whoami with `who` (nullopt: no answer at all).
    void answer(std::optional<std::string> who, bool ping_answers = true) {
        agent_.respond([who, ping_answers](const FakeAgent::Request& r) -> Reply {
            if (r.method == "ping") return ping_answers ? FakeAgent::lines({r.id + " OK pong"}) : Reply{};
            if (r.method == "whoami") return who ? FakeAgent::lines({r.id + " " + *who}) : Reply{};
            return FakeAgent::lines({r.id + " OK"});
        });
    }
    int whoami_requests() {
        int n = 0;
        for (const auto& r : agent_.requests()) n += r.method == "whoami";
        return n;
    }

    FakeAgent agent_;
};

TEST_F(AgentReader, AttachesFirstAndGivesNameThenId) {
    answer("OK " + al::enc("4711\x02 Ellen "));
    ASSERT_FALSE(al::is_attached());
    EXPECT_EQ(actions::read_char_id_via_injector(), (CharNameId{"Ellen", "4711"}));
    EXPECT_TRUE(al::is_attached()) << "the link was brought up for the question";
    EXPECT_EQ(whoami_requests(), 1);
}

TEST_F(AgentReader, EveryFailureIsNoIdentity) {
    const struct Case {
        const char* name;
        std::optional<std::string> reply;
        CharNameId want;
    } cases[] = {
        {"an empty name gives the id alone", "OK " + al::enc("4711\x02"), {std::nullopt, "4711"}},
        {"no character in the world", "OK NOPLAYER", {}},
        {"a busy agent", "OK BUSY", {}},
        {"a malformed id", "OK " + al::enc("47a1\x02" "Ellen"), {}},
        {"a failure reply", "ERR broken", {}},
        {"no answer within the time-out", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.reply);
        EXPECT_EQ(actions::read_char_id_via_injector(), c.want);
    }
}

TEST_F(AgentReader, AnAgentThatCannotBeStartedIsAskedNothing) {
    answer("OK " + al::enc("4711\x02" "Ellen"), /*ping_answers=*/false);
    EXPECT_EQ(actions::read_char_id_via_injector(), CharNameId{});
    EXPECT_EQ(whoami_requests(), 0);
}

// ---- the problem report ------------------------------------------------------------------------------

class ReportIdentity : public AgentReader {
protected:
    void SetUp() override {
        AgentReader::SetUp();
        report::detail::set_root_for_tests(root_.path());
        actions::install_hooks();
    }
    void TearDown() override {
        report::char_identity_hook().set({});  // nothing else installs it in this binary
        // The actions hooks stay for the tests after, but no walk of theirs may arm a real worker.
        navigation::enable_single_target_attack_hook().set({});
        // Nor a walk standing still on a frozen manual clock wait for ever on the menu probe.
        navigation::menu_in_front_hook().set({});
        report::detail::set_root_for_tests(std::nullopt);
        AgentReader::TearDown();
    }
    // The id the upload was handed.
    std::optional<std::string> uploaded_id() {
        std::optional<std::string> id;
        auto upload = cloud::send_report_hook().install(
            [&id](std::string_view char_id, std::string_view, const std::filesystem::path&) {
                id = std::string(char_id);
                return false;
            });
        report::send("it stopped");
        return id;
    }
    TempDir root_;
};

TEST_F(ReportIdentity, CarriesTheIdTheAgentReports) {
    answer("OK " + al::enc("4711\x02" "Ellen"));  // the practice world's whoami reply
    EXPECT_EQ(uploaded_id(), "4711");
}

TEST_F(ReportIdentity, SaysZeroWhenNobodyIsLoggedIn) {
    answer("OK NOPLAYER");
    EXPECT_EQ(uploaded_id(), "0");
}

// ---- the character panel -------------------------------------------------------------------------------

constexpr int VK_BACKTICK = 192, VK_ESCAPE = 27;

class PanelReader : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        // Panel lines of earlier tests leave the history, so only this test's lines can answer.
        for (std::size_t i = 0; i < speech::HISTORY_SIZE; ++i) speech::dispatch("filler");
        game_in_front();
        // What the game says when the panel key goes down.
        os->input_result = [this](const KeyInput& k) -> unsigned {
            if (k.vk == VK_BACKTICK && !(k.flags & platform::KEY_INPUT_UP)) {
                std::vector<std::string> lines;
                {
                    std::lock_guard g(mu_);
                    lines = on_press_;
                }
                for (const auto& line : lines) speech::dispatch(line);
            }
            return 1;
        };
    }
    void says_on_press(std::vector<std::string> lines) {
        std::lock_guard g(mu_);
        on_press_ = std::move(lines);
    }
    // Key-down events of one virtual key.
    int downs(int vk) {
        std::lock_guard g(os->mu);
        return static_cast<int>(std::count_if(os->inputs.begin(), os->inputs.end(), [vk](const SentInput& s) {
            return s.in.vk == vk && !(s.in.flags & platform::KEY_INPUT_UP);
        }));
    }
    void expect_everything_given_back() {
        EXPECT_FALSE(shared_state::pause_background.is_set()) << "the menu pause is over";
        EXPECT_TRUE(actions::team_lock().acquire(false)) << "the team lock is free";
        actions::team_lock().release();
        std::atomic<bool> query_free{false};
        std::thread([&] {
            query_free = shared_state::query_lock.acquire(false);
            if (query_free) shared_state::query_lock.release();
        }).join();
        EXPECT_TRUE(query_free) << "the stat-query lock is free";
    }

    std::mutex mu_;
    std::vector<std::string> on_press_;
};

TEST_F(PanelReader, FirstAnswerEndsTheReadAndTheOldestMatchingLineWins) {
    says_on_press({"Wolf;30;40", "Goblin, three steps east", "Ellen , 4711 ;Elf;female ; level 45",
                   "Bob,99;says hi"});
    EXPECT_EQ(actions::read_char_identity(), (CharNameId{"Ellen", "4711"}));
    EXPECT_EQ(downs(VK_BACKTICK), 1);
    EXPECT_EQ(downs(VK_ESCAPE), 1);
    expect_everything_given_back();
}

TEST_F(PanelReader, ALineHeardJustBeforeThePressCounts) {
    speech::dispatch("Ranger01,123;Elf;female ; level 45");
    EXPECT_EQ(actions::read_char_identity(), (CharNameId{"Ranger01", "123"}));
    EXPECT_EQ(downs(VK_BACKTICK), 1);
}

// Escape with no panel open opens the game menu and leaves it up: only a panel that spoke is closed.
TEST_F(PanelReader, AnUnreadPanelIsFourPressesAndEscapeOnlyWhenThePanelSpoke) {
    const struct Case {
        const char* name;
        std::vector<std::string> lines;
        int escapes;
    } cases[] = {
        {"letters in the id and a target line: silence", {"Ellen,47x1;Elf", "Goblin; 3 steps"}, 0},
        {"another player's chat shaped like the panel", {"Bob says: Ellen,4711;Elf", "[World] Ann: Ellen,12;x"}, 0},
        {"the panel's opening shape with no readable name", {", ,4711;Elf;female"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard g(os->mu);
            os->inputs.clear();
        }
        for (std::size_t i = 0; i < speech::HISTORY_SIZE; ++i) speech::dispatch("filler");
        says_on_press(c.lines);
        EXPECT_EQ(actions::read_char_identity(), CharNameId{});
        EXPECT_EQ(downs(VK_BACKTICK), 4);
        EXPECT_EQ(downs(VK_ESCAPE), c.escapes);
        expect_everything_given_back();
    }
}

TEST_F(PanelReader, AChatLineThatLooksLikeThePanelIsPassedOverForThePanelsOwn) {
    says_on_press({"Private chat Bob says: Mallory,999;hi", "Ellen,4711;Elf;female ; level 45"});
    EXPECT_EQ(actions::read_char_identity(), (CharNameId{"Ellen", "4711"}));
    EXPECT_EQ(downs(VK_BACKTICK), 1);
    EXPECT_EQ(downs(VK_ESCAPE), 1);
}

TEST_F(PanelReader, AnAbortPassesAfterTheLocksAndThePauseAreBack) {
    auto pump = shared_state::abort_pump_hook().install([] { throw ScriptExit{"Script aborted by user.", 1}; });
    EXPECT_THROW(actions::read_char_identity(), ScriptExit);
    expect_everything_given_back();
}

}  // namespace
}  // namespace corvel::testing
