// The screen reader: its restart behind the setting and the gap, the elevated routes and the
// shortcut as real key events, its process check, the echo probe, and the ladder's timelines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/sync.h"
#include "keyboard/keyboard.h"
#include "process/recovery_brackets.h"
#include "process_fixture.h"
#include "speak/reader_answers.h"

namespace corvel::testing {
namespace {

using platform::CommandResult;

CommandResult output(std::string text) {
    CommandResult r;
    r.ran = true;
    r.exit_code = 0;
    r.output = std::move(text);
    return r;
}

// A controller library that can hang on a text or take it without the reader speaking it. Each
// handle owns the library: a probe thread left hanging in a call outlives the test that started
// it, and wakes up inside `release` after the fixture has let go.
class ControlledSpeech : public speak::SpeechLibrary, public std::enable_shared_from_this<ControlledSpeech> {
public:
    std::atomic<bool> hang{false};
    std::atomic<bool> delivered{true};
    Event release;
    std::atomic<int> calls{0};
    std::atomic<int> hung_out{0};  // calls that hung until the bound: nothing let the reader go
    std::vector<std::string> texts() {
        std::lock_guard g(mu);
        return said;
    }
    std::mutex mu;
    std::vector<std::string> said;

    bool exists(const std::filesystem::path&) override { return true; }
    std::unique_ptr<Handle> load(const std::filesystem::path&) override {
        return std::make_unique<H>(shared_from_this());
    }

private:
    struct H : Handle {
        explicit H(std::shared_ptr<ControlledSpeech> o) : o(std::move(o)) {}
        void speak_text(const std::string& t) override { (void)speak_text_reported(t); }
        bool speak_text_reported(const std::string& t) override {
            ++o->calls;
            {
                std::lock_guard g(o->mu);
                o->said.push_back(t);
            }
            if (o->hang.load() && !o->release.wait(30.0)) ++o->hung_out;
            return o->delivered.load();
        }
        std::shared_ptr<ControlledSpeech> o;
    };
};

class ScreenReader : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        config::set("nvda_restart_enabled", std::string("true"));
        os->command = [this](const std::vector<std::string>& argv) {
            if (!argv.empty() && argv[0] == "wmic") return output(wmic_answer);
            if (!argv.empty() && argv[0] == "tasklist") return tasklist_answer;
            return CommandResult{};
        };
    }
    std::string wmic_answer = "\r\r\n\r\r\nExecutablePath=C:\\NVDA\\nvda.exe\r\r\n\r\r\n";
    CommandResult tasklist_answer = output("INFO: No tasks are running which match the specified criteria.\r\n");
};

TEST_F(ScreenReader, SwitchedOffTheRestartIsRefusedAndTheStampUntouched) {
    config::set("nvda_restart_enabled", std::string("false"));
    EXPECT_FALSE(process::restart_nvda());
    EXPECT_TRUE(logged("not restarting the screen reader \u2014 the bot hears the game through the in-game agent"));
    EXPECT_EQ(process::nvda_restart_at(), 0.0);
    EXPECT_EQ(process::nvda_restart_backoff_remaining(), 0.0);
    EXPECT_TRUE(os->started.empty());
}

TEST_F(ScreenReader, APlainRestartAndTheGapAfterIt) {
    EXPECT_TRUE(process::restart_nvda());
    ASSERT_EQ(os->started.size(), 1u);
    EXPECT_EQ(os->started[0].exe, "C:\\NVDA\\nvda.exe");
    EXPECT_EQ(os->started[0].args, std::vector<std::string>{"-r"});
    EXPECT_TRUE(logged("restarting NVDA (its core can freeze on the hung Java game window) so the login walk can see again"));
    clock_->advance(68.0);
    EXPECT_FALSE(process::restart_nvda());
    EXPECT_TRUE(logged("not restarting the screen reader again \u2014 the last restart was 68s ago and it needs 120s to "
                       "settle; restarting now would only keep it down longer"));
    EXPECT_DOUBLE_EQ(process::nvda_restart_backoff_remaining(), 52.0);
    clock_->advance(52.0);
    EXPECT_EQ(process::nvda_restart_backoff_remaining(), 0.0);
    EXPECT_TRUE(process::restart_nvda()) << "exactly 120 s after the stamp it acts again";
}

TEST_F(ScreenReader, AnEmptyWmicPathFallsBackToTheInstallLocationsAndNoneStillStampsTheGap) {
    wmic_answer = "\r\r\n\r\r\nExecutablePath=\r\r\n\r\r\n";
    std::string present = process::nvda_install_locations()[1];
    seams_.install(process::file_exists_hook(), [&](const std::string& p) { return p == present; });
    EXPECT_TRUE(process::restart_nvda());
    ASSERT_FALSE(os->started.empty());
    EXPECT_EQ(os->started.back().exe, "C:\\Program Files\\NVDA\\nvda.exe");

    clock_->advance(200.0);
    present.clear();
    EXPECT_FALSE(process::restart_nvda());
    EXPECT_TRUE(logged("could not locate nvda.exe \u2014 skipping NVDA restart"));
    clock_->advance(10.0);
    EXPECT_FALSE(process::restart_nvda());
    EXPECT_TRUE(logged("the last restart was 10s ago")) << "the failed attempt started a gap";
}

TEST_F(ScreenReader, ADeadReaderIsStartedFromWhereTheProcessListingLastShowedItRunning) {
    struct Case {
        const char* what;
        bool wmic_there;
        bool seen_running;  // the listing showed the reader before the restart
        bool running_now;
        const char* started;  // nullptr: nothing started
    };
    const Case cases[] = {
        {"no wmic on this Windows, the reader runs", false, false, true, "D:\\Portable\\NVDA\\nvda.exe"},
        {"the reader died after it was seen", true, true, false, "D:\\Portable\\NVDA\\nvda.exe"},
        {"never seen and not installed", true, false, false, nullptr},
    };
    const std::vector<platform::ProcessEntry> with_reader{{4, "explorer.exe"}, {77, "nvda.exe"}};
    const std::vector<platform::ProcessEntry> without{{4, "explorer.exe"}};
    os->image_paths[77] = "D:\\Portable\\NVDA\\nvda.exe";
    const auto with_wmic = os->command;
    for (const Case& c : cases) {
        process::forget_reader_path();
        process::set_nvda_restart_at(0.0);
        os->started.clear();
        wmic_answer = "No Instance(s) Available.\r\n";
        if (c.wmic_there)
            os->command = with_wmic;
        else
            os->command = [](const std::vector<std::string>&) { return CommandResult{}; };  // not found
        if (c.seen_running) {
            os->process_table = with_reader;
            EXPECT_TRUE(process::nvda_process_alive()) << c.what;
        }
        os->process_table = c.running_now ? with_reader : without;
        EXPECT_EQ(process::restart_nvda(), c.started != nullptr) << c.what;
        if (c.started) {
            ASSERT_EQ(os->started.size(), 1u) << c.what;
            EXPECT_EQ(os->started[0].exe, c.started) << c.what;
            EXPECT_EQ(os->started[0].args, std::vector<std::string>{"-r"}) << c.what;
        } else {
            EXPECT_TRUE(os->started.empty()) << c.what;
            EXPECT_TRUE(logged("could not locate nvda.exe")) << c.what;
        }
    }
}

TEST_F(ScreenReader, AnElevatedReaderEndsInRunasOrTheShortcutAsRealKeyEvents) {
    struct Case {
        const char* what;
        std::intptr_t runas;
        bool keys_taken;
        bool expected;
        const char* line;
    };
    const Case cases[] = {
        {"runas starts it", 42, true, true, "restarting NVDA (elevated)"},
        {"runas refused, the shortcut goes", 5, true, true, "sent control+alt+n as a fallback"},
        {"runas refused, keys blocked", 5, false, false, "cannot restart NVDA: it runs elevated and the bot does not."},
    };
    os->start = [](const std::string&, const std::vector<std::string>&) {
        return platform::ProcessStart{false, 0, platform::WIN_ERROR_ELEVATION_REQUIRED, "requires elevation"};
    };
    for (const Case& c : cases) {
        process::set_nvda_restart_at(0.0);
        {
            std::lock_guard g(os->mu);
            os->shell_result = c.runas;
            os->inputs.clear();
            os->input_result = [&c](const KeyInput&) { return c.keys_taken ? 1u : 0u; };
        }
        EXPECT_EQ(process::restart_nvda(), c.expected) << c.what;
        EXPECT_TRUE(logged(c.line)) << c.what;
        ASSERT_FALSE(os->shell_calls.empty());
        EXPECT_EQ(os->shell_calls.back(), (std::vector<std::string>{"runas", "C:\\NVDA\\nvda.exe", "-r"}));
        if (c.runas > 32) {
            EXPECT_TRUE(os->sent().empty()) << c.what;
            continue;
        }
        EXPECT_TRUE(logged("elevated NVDA restart refused (code 5)"));
        const int ctrl = keyboard::vk("lctrl"), alt = keyboard::vk("lalt"), n = keyboard::vk("n");
        std::vector<std::pair<int, bool>> keys;
        for (const auto& k : os->sent()) keys.emplace_back(k.vk, (k.flags & platform::KEY_INPUT_UP) != 0);
        EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{
                            {ctrl, false}, {alt, false}, {n, false}, {n, true}, {alt, true}, {ctrl, true}}))
            << c.what << ": the shortcut reaches the system's input queue, not the game's key handler";
    }
    EXPECT_EQ(heard(), std::vector<std::string>{"Please restart NVDA with control alt N."});
}

TEST_F(ScreenReader, PopupsAreClosedWithTheirTitleCut) {
    EXPECT_FALSE(process::clear_nvda_popups());
    EXPECT_EQ(waited_, 0.0);
    const std::string title = "NVDA Add-on Updates available for the add-on store " + std::string(20, 'x');
    os->add(title, "#32770", 1300);
    EXPECT_TRUE(process::clear_nvda_popups());
    EXPECT_TRUE(logged("closed the screen reader's '" + title.substr(0, 45) + "' dialog \u2014 it had taken the foreground"));
    EXPECT_FALSE(logged(title.substr(0, 46)));
    EXPECT_DOUBLE_EQ(waited_, 0.5);
}

TEST_F(ScreenReader, TheProcessCheckWalksTheTableOrAsksTasklistAndFailsOpen) {
    struct Case {
        const char* what;
        std::optional<std::vector<platform::ProcessEntry>> table;
        CommandResult tasklist;
        bool expected;
    };
    CommandResult cannot_run;
    CommandResult timed_out = output("");
    timed_out.timed_out = true;
    const Case cases[] = {
        {"in the table", std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {9, "NVDA.exe"}}, {}, true},
        {"not in the table", std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {5, ""}}, {}, false},
        {"tasklist lists it", std::nullopt, output("nvda.exe                      1300 Console  1  10,240 K\r\n"), true},
        {"tasklist finds none", std::nullopt,
         output("INFO: No tasks are running which match the specified criteria.\r\n"), false},
        {"tasklist cannot run", std::nullopt, cannot_run, true},
        {"tasklist times out", std::nullopt, timed_out, true},
    };
    for (const Case& c : cases) {
        os->process_table = c.table;
        tasklist_answer = c.tasklist;
        os->commands.clear();
        EXPECT_EQ(process::nvda_process_alive(), c.expected) << c.what;
        if (!c.table) {
            ASSERT_EQ(os->commands.size(), 1u) << c.what;
            EXPECT_EQ(os->commands[0], (std::vector<std::string>{"tasklist", "/FI", "IMAGENAME eq nvda.exe", "/NH"}));
        } else {
            EXPECT_TRUE(os->commands.empty()) << c.what;
        }
    }
}

class EchoProbe : public ScreenReader {
protected:
    void SetUp() override {
        ScreenReader::SetUp();
        lib_ = std::make_shared<ControlledSpeech>();
        speak::set_speech_library_for_tests(lib_);
        seams_.install(process::speech_running_hook(), [] { return true; });
    }
    void TearDown() override {
        lib_->release.set();
        ScreenReader::TearDown();
    }
    std::shared_ptr<ControlledSpeech> lib_;
};

TEST_F(EchoProbe, AMarkerTheReaderSpokeAnswersAtAQuietScreen) {
    EXPECT_TRUE(process::speech_echo_probe());
    EXPECT_EQ(waited_, 0.0) << "nothing needs to reach the game's speech stream";
}

TEST_F(EchoProbe, AMarkerTheReaderDidNotSpeakFailsWhateverTheGameSays) {
    lib_->delivered = false;  // the controller's answer: not spoken (the reader is not running)
    seams_.install(process::wait_hook(), [this](double s) {
        clock_->advance(s);
        speech::inject("Welcome to Vellmark.");  // the game talks on its own stream all the while
    });
    EXPECT_FALSE(process::speech_echo_probe());
    EXPECT_TRUE(logged("the screen reader answered that it did not speak the check \u2014 it is not running"));
}

TEST_F(EchoProbe, TheGameTalkingProvesNothingForAReaderThatRefusedItsLastText) {
    os->process_table = std::vector<platform::ProcessEntry>{{9, "nvda.exe"}};
    lib_->delivered = false;
    speak::speak("Warning. The game has been disconnected.");
    speech::inject("Select a character.");
    EXPECT_FALSE(process::speech_is_alive(8.0));
    EXPECT_EQ(lib_->calls.load(), 2) << "the check was made, not skipped for the game's line";
    lib_->delivered = true;
    speak::speak("Back in the world.");
    speech::inject("Select a character.");
    EXPECT_TRUE(process::speech_is_alive(8.0));
    EXPECT_EQ(lib_->calls.load(), 3) << "once the reader speaks again, a heard line is enough";
}

TEST_F(EchoProbe, AReaderThatHangsOnTheMarkerFailsWithinTheAcceptanceBound) {
    lib_->hang = true;
    EXPECT_FALSE(process::speech_echo_probe(1.0));
    EXPECT_TRUE(logged("the screen reader did not even accept a message \u2014 its core is wedged, not merely quiet"));
    EXPECT_EQ(lib_->calls.load(), 1);
    lib_->release.set();  // the probe thread was left behind; it ends once the reader lets go
}

TEST_F(EchoProbe, TheDecisionTakesTheCheapestEvidenceFirst) {
    seams_.install(process::speech_running_hook(), [] { return false; });
    EXPECT_TRUE(process::speech_is_alive());
    EXPECT_EQ(lib_->calls.load(), 0) << "a stream that is not started judges nothing";
    seams_.install(process::speech_running_hook(), [] { return true; });

    speech::inject("You are at the login screen.");
    clock_->advance(10.0);
    EXPECT_TRUE(process::speech_is_alive());
    EXPECT_EQ(lib_->calls.load(), 0);
    EXPECT_TRUE(file_lines().empty());

    clock_->advance(30.0);
    os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}};
    EXPECT_FALSE(process::speech_is_alive());
    EXPECT_TRUE(logged("there is no nvda.exe running at all \u2014 the screen reader is genuinely gone"));
    EXPECT_EQ(lib_->calls.load(), 0) << "no marker for a reader that does not run";

    os->process_table = std::vector<platform::ProcessEntry>{{9, "nvda.exe"}};
    EXPECT_TRUE(process::speech_is_alive());
    EXPECT_EQ(lib_->calls.load(), 1);
}

bool handed(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The restart's line goes out on a thread of its own: waits (real time, bounded) for it to be handed.
bool handed_soon(ControlledSpeech& lib, const std::string& text) {
    for (int i = 0; i < 500 && !handed(lib.texts(), text); ++i) clock::sleep(0.01);
    return handed(lib.texts(), text);
}

class SpeechLadder : public EchoProbe {
protected:
    void SetUp() override {
        EchoProbe::SetUp();
        // A reader that is gone: each check answers at once, so the timelines below are the ladder's own.
        os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}};
        lib_->delivered = false;
    }
};

TEST_F(SpeechLadder, ARestartStillSettlingIsWaitedOutThenRestartedOnTheSecondPass) {
    process::set_nvda_restart_at(clock_->now() - 68.0);
    EXPECT_FALSE(process::ensure_speech_alive("after relaunch"));
    EXPECT_TRUE(logged("it was restarted 68s ago and needs 120s to settle \u2014 waiting out the remaining 52s and "
                       "listening"));
    EXPECT_TRUE(logged("no speech from NVDA (after relaunch) \u2014 restarting the screen reader"));
    ASSERT_EQ(os->started.size(), 1u) << "one real restart, on the second pass";
    EXPECT_TRUE(logged("the screen reader is not answering and restarting it did not bring it back \u2014 NOT pressing "
                       "anything at the login screen."));
    EXPECT_TRUE(logged(" Our speech listener has never received anything"));
    EXPECT_TRUE(process::speech_bail());
    EXPECT_EQ(beeps_, 1);
    EXPECT_TRUE(handed_soon(*lib_, "Restarting the screen reader.")) << "the reader answered nothing yet";
}

TEST_F(SpeechLadder, ALineWhileSettlingEndsTheWaitWithSpeechProven) {
    process::set_nvda_restart_at(clock_->now() - 100.0);
    int waits = 0;
    seams_.install(process::wait_hook(), [&](double s) {
        clock_->advance(s);
        if (++waits == 3) speech::inject("Select a character.");
    });
    EXPECT_TRUE(process::ensure_speech_alive());
    EXPECT_TRUE(logged("the screen reader started talking again while it settled"));
    EXPECT_EQ(process::speech_down_since(), 0.0);
    EXPECT_TRUE(os->started.empty());
}

TEST_F(SpeechLadder, SwitchedOffTheRefusalIsToldOnceAnOutageAndNothingSaysARestartIsUnderWay) {
    config::set("nvda_restart_enabled", std::string("false"));
    const std::string refusal = "not restarting the screen reader \u2014 the bot hears the game";
    EXPECT_FALSE(process::ensure_speech_alive());
    EXPECT_TRUE(logged("no speech from NVDA"));
    EXPECT_EQ(count_logged("\u2014 restarting the screen reader"), 0) << "no restart is under way";
    EXPECT_EQ(count_logged(refusal), 1);
    EXPECT_FALSE(handed(lib_->texts(), "Restarting the screen reader."));
    EXPECT_TRUE(os->started.empty());
    EXPECT_EQ(beeps_, 1);
    const int alarms = count_logged("restarting it did not bring it back");

    clock_->advance(20.0);
    EXPECT_FALSE(process::ensure_speech_alive());
    EXPECT_EQ(beeps_, 1) << "a second alarm within 30 s is dropped";
    EXPECT_EQ(count_logged("restarting it did not bring it back"), alarms);

    clock_->advance(60.0);
    EXPECT_FALSE(process::ensure_speech_alive("login retry"));
    EXPECT_EQ(beeps_, 2) << "a login that will not walk blind still says so";
    EXPECT_TRUE(process::speech_bail());
    clock_->advance(60.0);
    EXPECT_FALSE(process::ensure_speech_alive(process::READER_WATCH_STAGE, 25.0, false));
    EXPECT_EQ(beeps_, 2) << "the run's watch has nothing new to tell";
    EXPECT_EQ(count_logged(refusal), 1) << "the refusal is told once an outage";

    // Speech back ends the outage; the next one is told afresh.
    os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
    lib_->delivered = true;
    EXPECT_TRUE(process::ensure_speech_alive());
    os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}};
    lib_->delivered = false;
    clock_->advance(60.0);
    EXPECT_FALSE(process::ensure_speech_alive());
    EXPECT_EQ(count_logged(refusal), 2);
    EXPECT_EQ(beeps_, 3);
    EXPECT_FALSE(handed(lib_->texts(), "Restarting the screen reader."));
}

TEST_F(SpeechLadder, AnOutageOfMoreThan900SecondsGivesUpWithoutTrying) {
    EXPECT_FALSE(process::ensure_speech_alive());
    ASSERT_EQ(os->started.size(), 1u);
    const double first = process::speech_down_since();
    EXPECT_GT(first, 0.0);
    clock_->set(first + 900.0);
    EXPECT_FALSE(process::ensure_speech_alive());
    EXPECT_EQ(os->started.size(), 2u) << "exactly 900 s still tries its passes";
    clock_->advance(31.0);  // past the alarm gate of the call before, so its line is written
    EXPECT_FALSE(process::ensure_speech_alive());
    EXPECT_EQ(os->started.size(), 2u);
    EXPECT_TRUE(logged("min and restarting it has not helped \u2014 no longer restarting it"));
}

TEST_F(SpeechLadder, SpeechBackClearsTheClockOnceWithOneLine) {
    process::set_speech_down_since(clock_->now() - 50.0);
    speech::inject("Welcome.");
    EXPECT_TRUE(process::ensure_speech_alive());
    EXPECT_TRUE(process::ensure_speech_alive());
    EXPECT_EQ(count_logged("the screen reader is answering again \u2014 carrying on"), 1);
    EXPECT_EQ(process::speech_down_since(), 0.0);
}

TEST_F(SpeechLadder, ADeadReaderIsRestartedWhileTheGameKeepsTalking) {
    speak::speak("Trying to log back in.");  // the reader is gone: its controller answers "not spoken"
    speech::inject("Select a character.");
    int waits = 0;
    seams_.install(process::wait_hook(), [&](double s) {
        clock_->advance(s);
        speech::inject("Select a character.");  // the game goes on talking on its own stream
        if (++waits == 20) {                    // the restarted reader runs and speaks
            os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
            lib_->delivered = true;
        }
    });
    EXPECT_TRUE(process::ensure_speech_alive("in-place login", 8.0));
    EXPECT_EQ(os->started.size(), 1u) << "the reader was restarted";
    EXPECT_TRUE(logged("no speech from NVDA (in-place login) \u2014 restarting the screen reader"));
    auto said = lib_->texts();
    // The restart's own line goes out on a thread of its own, so it may reach the reader after the check.
    std::erase(said, std::string(process::READER_RESTART_SPOKEN));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "Screen reader check.") << "the restarted reader itself was asked";
}

TEST_F(SpeechLadder, ARestartedReaderThatStillSpeaksNothingIsGivenUpOnWhateverTheGameSays) {
    speak::speak("Under attack. Fighting back.");  // not spoken: the reader died
    seams_.install(process::wait_hook(), [&](double s) {
        clock_->advance(s);
        speech::inject("You hit the Goblin for 40.");
    });
    EXPECT_FALSE(process::ensure_speech_alive("login retry"));
    EXPECT_EQ(os->started.size(), 1u);
    EXPECT_TRUE(logged("restarting it did not bring it back"));
    EXPECT_EQ(beeps_, 1);
    EXPECT_TRUE(process::speech_bail());
}

TEST_F(SpeechLadder, ARestartedReaderIsAskedAsSoonAsItsProgramRunsWithoutWaitingForALine) {
    // A reader that answered before its restart: nothing it refused, and nobody says a line meanwhile.
    lib_->delivered = true;
    int waits = 0;
    seams_.install(process::wait_hook(), [&](double s) {
        clock_->advance(s);
        if (++waits == 6) os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
    });
    const double t0 = clock_->now();
    EXPECT_TRUE(process::wait_for_speech(process::NVDA_SETTLE_WAIT));
    EXPECT_LE(clock_->now() - t0, 3.0 + process::READER_ASK_EVERY) << "the settle time is only the bound";
    const auto said = lib_->texts();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "Screen reader check.");
}

TEST_F(SpeechLadder, ARestartThatTalksWithinTheSettleWindowClosesThePopups) {
    int waits = 0;
    seams_.install(process::wait_hook(), [&](double s) {
        clock_->advance(s);
        if (++waits == 20) {
            speech::inject("NVDA started.");
            os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
            lib_->delivered = true;
        }
    });
    os->add("NVDA Add-on Updates", "#32770", 1300);
    EXPECT_TRUE(process::ensure_speech_alive("login retry"));
    EXPECT_EQ(os->started.size(), 1u);
    EXPECT_TRUE(logged("closed the screen reader's 'NVDA Add-on Updates' dialog"));
    EXPECT_FALSE(process::speech_bail());
}

TEST_F(SpeechLadder, AWedgedReaderIsRestartedWithoutWaitingOnTheLineThatSaysSo) {
    os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
    lib_->delivered = true;
    lib_->hang = true;  // its core froze: every text it is handed hangs
    seams_.install(process::wait_hook(), [&](double s) {
        clock_->advance(s);
        if (!os->started.empty()) {  // the restarted copy takes over and lets go of what hung
            lib_->hang = false;
            lib_->release.set();
        }
    });
    EXPECT_TRUE(process::ensure_speech_alive("login retry"));
    ASSERT_EQ(os->started.size(), 1u);
    EXPECT_EQ(lib_->hung_out.load(), 0) << "the restart waited on a text the frozen reader held";
    EXPECT_TRUE(handed_soon(*lib_, "Restarting the screen reader.")) << "a reader that answered nothing may hear it";
}

// The run's watch over the reader: a text it did not speak starts the ladder on a thread of its own.
class ReaderWatch : public SpeechLadder {
protected:
    void SetUp() override {
        SpeechLadder::SetUp();
        config::set("nvda_restart_enabled", std::string("false"));
        seams_.install(speak::reader_refused_hook(), [] { (void)process::on_reader_refused(); });
    }
    void TearDown() override {
        process::stop_reader_watch();
        ladder_done();
        SpeechLadder::TearDown();
    }
    // Waits (real time, bounded) for a ladder under way to end; false when it did not.
    static bool ladder_done() {
        for (int i = 0; i < 500 && process::reader_ladder_running(); ++i) clock::sleep(0.01);
        return !process::reader_ladder_running();
    }
    int ladders() const { return count_logged("no speech from NVDA (a text went unspoken)"); }
    int probes() {
        const auto said = lib_->texts();
        return static_cast<int>(std::count(said.begin(), said.end(), std::string(process::PROBE_MARKER)));
    }
};

TEST_F(ReaderWatch, ARefusedRestartIsToldOnceAndWhatTheReaderMissedIsSaidWhenItRunsAgain) {
    speak::speak("Under attack. Fighting back.");
    EXPECT_FALSE(process::reader_ladder_running());
    EXPECT_EQ(ladders(), 0) << "no run is up";

    process::start_reader_watch();
    speak::speak("Under attack. Fighting back.");
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(ladders(), 1);
    EXPECT_TRUE(logged("there is no nvda.exe running at all"));
    EXPECT_TRUE(logged("not restarting the screen reader \u2014 the bot hears the game"));
    EXPECT_TRUE(logged("the screen reader is not answering, and restarting it is switched off (nvda_restart_enabled)."));
    EXPECT_FALSE(logged("restarting it did not bring it back")) << "no restart was tried";
    EXPECT_EQ(beeps_, 1);

    // Minutes of texts to a reader still gone: nothing new is logged, beeped or handed to it.
    for (int minute = 0; minute < 3; ++minute) {
        clock_->advance(process::READER_RETRY_AFTER + 1.0);
        speak::speak("Low health.");
        ASSERT_TRUE(ladder_done());
        process::look_at_reader();
        ASSERT_TRUE(ladder_done());
    }
    EXPECT_EQ(ladders(), 1);
    EXPECT_EQ(count_logged("not restarting the screen reader"), 1);
    EXPECT_EQ(count_logged("there is no nvda.exe running at all"), 1);
    EXPECT_EQ(beeps_, 1);
    EXPECT_FALSE(handed(lib_->texts(), "Restarting the screen reader."));

    // The user starts the reader by hand: the next look asks it at once, within the retry gap, and
    // hands it what it missed, but none of the ladder's own words.
    clock_->advance(1.0);
    os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
    lib_->delivered = true;
    const std::size_t before = lib_->texts().size();
    process::look_at_reader();
    ASSERT_TRUE(ladder_done());
    const auto said = lib_->texts();
    const std::vector<std::string> after(said.begin() + static_cast<std::ptrdiff_t>(before), said.end());
    EXPECT_EQ(after, (std::vector<std::string>{"Screen reader check.", "Under attack. Fighting back.", "Low health."}))
        << "the alarm first lost, and each text it missed once";
    process::look_at_reader();
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(lib_->texts().size(), said.size()) << "said again once";

    process::stop_reader_watch();
    clock_->advance(process::READER_RETRY_AFTER + 1.0);
    lib_->delivered = false;
    speak::speak("Bot stopped.");
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(ladders(), 1) << "the run is over";
}

TEST_F(ReaderWatch, AReaderThatRunsButSpeaksNothingIsAskedAgainOnlyAfterTheRetryGap) {
    os->process_table = std::vector<platform::ProcessEntry>{{4, "explorer.exe"}, {31, "nvda.exe"}};
    process::start_reader_watch();
    speak::speak("Under attack. Fighting back.");
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(probes(), 1);
    EXPECT_EQ(beeps_, 1);

    clock_->advance(process::READER_RETRY_AFTER - 1.0);
    speak::speak("Low health.");
    ASSERT_TRUE(ladder_done());
    process::look_at_reader();
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(probes(), 1) << "within its retry gap nothing starts a ladder";

    clock_->advance(2.0);
    process::look_at_reader();
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(probes(), 2) << "past it, the look asks the running reader again";
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(count_logged("not restarting the screen reader"), 1);
}

// With restarts on, a reader whose process stays gone is tried again at the ladder's pace even when
// the run says nothing for minutes.
TEST_F(ReaderWatch, AGoneReaderIsRestartedAgainAtTheLaddersPaceWithoutATextToRefuse) {
    config::set("nvda_restart_enabled", std::string("true"));
    process::start_reader_watch();
    speak::speak("Under attack. Fighting back.");
    ASSERT_TRUE(ladder_done());
    const int first = ladders();
    ASSERT_GE(first, 1);
    clock_->advance(process::READER_RETRY_AFTER + 1.0);
    process::look_at_reader();
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(ladders(), first + 1) << "a quiet stretch must not leave the reader down";
}

TEST_F(ReaderWatch, NoLadderRunsBesideARecovery) {
    process::start_reader_watch();
    {
        SingleFlight::Guard recovery{process::brackets::recovery_flight()};
        ASSERT_TRUE(recovery);
        speak::speak("Restarting the game.");
        ASSERT_TRUE(ladder_done());
        EXPECT_EQ(ladders(), 0) << "the recovery runs the ladder itself before it presses anything";
    }
    clock_->advance(process::READER_BUSY_RETRY + 1.0);
    speak::speak("Logged back in.");
    ASSERT_TRUE(ladder_done());
    EXPECT_EQ(ladders(), 1);
}

}  // namespace
}  // namespace corvel::testing
