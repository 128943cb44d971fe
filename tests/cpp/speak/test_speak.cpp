// speak: the one-time library search, the kept library and the console fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/sync.h"

#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"
#include "fake_speech.h"
#include "speak/speak.h"
#include "root/root.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

class Speak : public ::testing::Test {
protected:
    void SetUp() override { speak::set_speech_library_for_tests(lib_); }
    void TearDown() override { speak::set_speech_library_for_tests(nullptr); }

    std::vector<std::string> console_lines() {
        auto lines = text::split(console_.text(), "\n");
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
    static std::string root_text() { return root::bot_root().string(); }
    static std::string preferred() { return speak::preferred_library_name(); }
    static std::string other() {
        return preferred() == "nvdaControllerClient64.dll" ? "nvdaControllerClient32.dll" : "nvdaControllerClient64.dll";
    }

    std::shared_ptr<FakeSpeechLibrary> lib_ = std::make_shared<FakeSpeechLibrary>();
    ConsoleCapture console_;
};

TEST_F(Speak, PreferredNameFollowsThePointerWidth) {
    EXPECT_EQ(preferred(), sizeof(void*) == 8 ? "nvdaControllerClient64.dll" : "nvdaControllerClient32.dll");
}

TEST_F(Speak, NoLibraryExplainsOnceThenPrintsEveryText) {
    speak::speak("first");
    speak::speak("second");
    speak::speak("");
    EXPECT_TRUE(speak::speech_missing());
    EXPECT_EQ(console_lines(),
              (Lines{"[speak] CANNOT SPEAK \u2014 no usable " + preferred() +
                         " was found, so messages will only appear here in the log.",
                     "[speak]   put " + preferred() + " in " + root_text(), "[speak] first", "[speak] second",
                     "[speak] "}));
    // Ten candidates looked at once, in order: the preferred name in the five folders, then the other.
    const auto& calls = lib_->record->exists_calls;
    ASSERT_EQ(calls.size(), 10u);
    const fs::path root = root::bot_root();
    const Lines folders = {"C:\\Program Files (x86)\\NVDA", "C:\\Program Files\\NVDA",
                           (root.parent_path() / "corvel_english").string(), root.string(),
                           root.parent_path().string()};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(calls[i], FakeSpeechLibrary::where(folders[i % 5], i < 5 ? preferred() : other())) << i;
    }
}

TEST_F(Speak, ALibraryInTheRootFolderSpeaksSilentlyAndIsKept) {
    lib_->present.insert(FakeSpeechLibrary::where(root::bot_root(), preferred()));
    speak::speak("Bot started.");
    speak::speak("Repair done.");
    EXPECT_EQ(lib_->spoken(), (Lines{"Bot started.", "Repair done."}));
    EXPECT_TRUE(console_lines().empty());
    EXPECT_EQ(lib_->record->exists_calls.size(), 4u);  // the second call touched no file
    EXPECT_EQ(lib_->record->loads.size(), 1u);
    EXPECT_FALSE(speak::speech_missing());
}

TEST_F(Speak, FilesThatFailToLoadAreListedWithTheirErrorKind) {
    const std::string bad = FakeSpeechLibrary::where("C:\\Program Files\\NVDA", other());
    lib_->present.insert(bad);
    lib_->fail_load.insert(bad);
    speak::speak("hello");
    EXPECT_EQ(console_lines(),
              (Lines{"[speak] CANNOT SPEAK \u2014 no usable " + preferred() +
                         " was found, so messages will only appear here in the log.",
                     "[speak]   tried " + other() + " in C:\\Program Files\\NVDA (OSError)",
                     "[speak]   put " + preferred() + " in " + root_text(), "[speak] hello"}));
}

TEST_F(Speak, AFoundLibraryThatFailsACallIsTriedAgainWithTheNextText) {
    lib_->present.insert(FakeSpeechLibrary::where("C:\\Program Files\\NVDA", preferred()));
    speak::speak("one");
    lib_->handles_fail = true;
    speak::speak("two");    // the kept handle fails; the fresh one fails too
    speak::speak("three");  // still failing: the text only, no second notice
    EXPECT_FALSE(speak::speech_missing()) << "a library was found: a failed call is not a missing library";
    EXPECT_EQ(console_lines(),
              (Lines{"[speak] the screen reader did not take this text; the next one tries again.",
                     "[speak]   tried " + preferred() + " in C:\\Program Files\\NVDA (OSError)", "[speak] two",
                     "[speak] three"}));
    lib_->handles_fail = false;
    speak::speak("four");
    EXPECT_EQ(lib_->spoken(), (Lines{"one", "four"}));
    EXPECT_EQ(console_lines().size(), 4u) << "a text the library took is not echoed";
}

TEST_F(Speak, APlatformReaderThatStopsAnsweringForAWhileSpeaksAgainAfterwards) {
    speak::set_speech_library_for_tests(nullptr);  // the platform's own service, no library files
    FakePlatformScope os;
    os->speak_status = 0L;
    speak::speak("Bot started.");
    os->speak_status.reset();  // the channel to the reader is down for a few seconds
    speak::speak("Warning. You died.");
    speak::speak("Respawned.");
    EXPECT_FALSE(speak::speech_missing()) << "one failed call must not mute the rest of the run";
    os->speak_status = 0L;
    speak::speak("Back to farming.");
    ASSERT_FALSE(os->spoken.empty());
    EXPECT_EQ(os->spoken.back(), "Back to farming.");
    const Lines lines = console_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[speak] Warning. You died."), 1);
    for (const auto& line : lines) EXPECT_EQ(line.find("CANNOT SPEAK"), std::string::npos) << line;
}

TEST_F(Speak, APlatformWithoutAReaderAndNoLibraryFileIsMissing) {
    speak::set_speech_library_for_tests(nullptr);
    FakePlatformScope os;  // no controller at all
    speak::speak("hello");
    EXPECT_TRUE(speak::speech_missing());
}

// The reader's channel is down at the very first text of the process (an outage at the start): the
// search finds no library file and says so, but the next text asks the reader again.
TEST_F(Speak, APlatformReaderAwayAtTheFirstTextSpeaksTheNextOne) {
    speak::set_speech_library_for_tests(nullptr);
    FakePlatformScope os;  // no answer from the reader yet
    speak::speak("Bot started.");
    EXPECT_TRUE(speak::speech_missing()) << "nothing has spoken yet";
    speak::speak("Still away.");
    os->speak_status = 0L;  // the channel is back
    speak::speak("Warning. You died.");
    speak::speak("Respawned.");
    EXPECT_FALSE(speak::speech_missing()) << "a reader that took a text is no missing library";
    EXPECT_EQ(os->spoken, (Lines{"Bot started.", "Still away.", "Warning. You died.", "Respawned."}))
        << "every text asked the reader";
    const Lines lines = console_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[speak] Bot started."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[speak] Still away."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[speak] Warning. You died."), 0) << "spoken, not echoed";
}

TEST_F(Speak, ABrokenKeptLibraryIsReplacedByAFreshLoadWithinTheCall) {
    lib_->present.insert(FakeSpeechLibrary::where("C:\\Program Files\\NVDA", preferred()));
    speak::speak("three");
    lib_->failing_handles.insert(1);
    speak::speak("four");
    EXPECT_EQ(lib_->spoken(), (Lines{"three", "four"}));
    EXPECT_EQ(lib_->record->loads.size(), 2u);
    EXPECT_TRUE(console_lines().empty());
    EXPECT_FALSE(speak::speech_missing());
}

TEST_F(Speak, AFailingSearchIsReportedAsSetupFailure) {
    lib_->exists_throws = true;
    speak::speak("hi");
    speak::speak("again");
    EXPECT_EQ(console_lines(), (Lines{"[speak] CANNOT SPEAK \u2014 speech setup failed: RuntimeError('no root')",
                                      "[speak] hi", "[speak] again"}));
}

// A library whose first look for a file waits until the test lets it go: a call still searching it
// when the test puts another library in place.
class SlowSearchLibrary : public speak::SpeechLibrary, public std::enable_shared_from_this<SlowSearchLibrary> {
public:
    explicit SlowSearchLibrary(bool speaks) : speaks_(speaks) {}
    Event entered, release;
    bool exists(const fs::path&) override {
        if (!entered.is_set()) {
            entered.set();
            release.wait(10.0);
        }
        return speaks_;
    }
    std::unique_ptr<Handle> load(const fs::path&) override { return std::make_unique<H>(); }

private:
    struct H : Handle {
        void speak_text(const std::string&) override {}
    };
    bool speaks_;
};

TEST_F(Speak, ACallThatSearchedTheOldLibraryDecidesNothingForTheNewOne) {
    for (const bool old_speaks : {false, true}) {
        auto old_lib = std::make_shared<SlowSearchLibrary>(old_speaks);
        speak::set_speech_library_for_tests(old_lib);
        std::thread late([] { speak::speak("late"); });
        ASSERT_TRUE(old_lib->entered.wait(5.0));
        auto fresh = install_speaking_fake();
        old_lib->release.set();
        late.join();
        EXPECT_FALSE(speak::speech_missing()) << "old library spoke: " << old_speaks;
        speak::speak("now");
        EXPECT_EQ(fresh->spoken(), (Lines{"now"})) << "old library spoke: " << old_speaks;
    }
}

}  // namespace
}  // namespace corvel::testing
