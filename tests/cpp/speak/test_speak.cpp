// speak: the one-time library search, the kept library and the console fallback.
#include <gtest/gtest.h>

#include "../logger/logger_fixture.h"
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

TEST_F(Speak, ABrokenKeptLibraryWithNoWorkingReplacementFallsBack) {
    lib_->present.insert(FakeSpeechLibrary::where("C:\\Program Files\\NVDA", preferred()));
    speak::speak("one");
    lib_->handles_fail = true;
    speak::speak("two");  // kept handle fails; the fresh one fails too: nothing usable
    EXPECT_TRUE(speak::speech_missing());
    EXPECT_EQ(lib_->record->loads.size(), 2u);
    const auto lines = console_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[1], "[speak]   tried " + preferred() + " in C:\\Program Files\\NVDA (OSError)");
    EXPECT_EQ(lines.back(), "[speak] two");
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

}  // namespace
}  // namespace corvel::testing
