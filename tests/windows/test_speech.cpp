// The screen reader's controller library, loaded and spoken through on Windows: a controller of the
// suite's own (controller.cpp) that records what it is handed and which copy of it was loaded.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop_fixture.h"
#include "root/root.h"
#include "speak/speak.h"

namespace corvel::wintest {
namespace {

class Speech : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = scratch_.path() / "spoken";
        SetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_RECORD", record_.wstring().c_str());
        SetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_STATUS", nullptr);
        speak::set_speech_library_for_tests(speak::platform_library());
    }
    void TearDown() override {
        speak::set_speech_library_for_tests(nullptr);  // the loaded copy is let go before its file
        std::error_code ec;
        for (const auto& f : placed_) fs::remove(f, ec);
        SetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_RECORD", nullptr);
        SetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_STATUS", nullptr);
    }

    fs::path place(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path file = folder / speak::preferred_library_name();
        fs::copy_file(controller_library(), file, fs::copy_options::overwrite_existing);
        placed_.push_back(file);
        return file;
    }

    // What the controller recorded, entry by entry.
    std::vector<std::string> recorded() {
        std::vector<std::string> out;
        std::ifstream in(record_, std::ios::binary);
        std::string entry;
        while (std::getline(in, entry, '\0')) out.push_back(entry);
        return out;
    }

    ScratchFolder scratch_;
    fs::path record_;
    std::vector<fs::path> placed_;
};

TEST_F(Speech, AControllerInTheRootFolderIsLoadedAndSpokenThrough) {
    const fs::path file = place(root::bot_root());
    const std::string text = "Repair done.\n\xC3\x86rindal \xF0\x9D\x84\x9E";  // a line break and non-ASCII
    EXPECT_EQ(speak::speak_delivered(text), speak::Delivery::delivered);
    EXPECT_EQ(speak::speak_delivered(""), speak::Delivery::delivered);
    const auto got = recorded();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(fs::equivalent(fs::path(got[0].substr(std::string("loaded ").size())), file)) << got[0];
    EXPECT_EQ(got[1], text);
    EXPECT_EQ(got[2], "");
    EXPECT_FALSE(speak::speech_missing());
}

TEST_F(Speech, AStatusOtherThanSpokenIsTheReaderNotTakingIt) {
    place(root::bot_root().parent_path() / "corvel_english");
    SetEnvironmentVariableW(L"CORVEL_TEST_CONTROLLER_STATUS", L"1717");
    EXPECT_EQ(speak::speak_delivered("Anyone there?"), speak::Delivery::undelivered);
    const auto got = recorded();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "Anyone there?");
}

TEST_F(Speech, NoControllerAnywhereFallsBackToTheConsole) {
    EXPECT_EQ(speak::speak_delivered("only the console"), speak::Delivery::console);
    EXPECT_TRUE(speak::speech_missing());
    EXPECT_TRUE(recorded().empty());
}

TEST_F(Speech, AControllerOnlyInTheWorkingFolderIsNeverLoaded) {
    ScratchFolder work;
    place(work.path());
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    const auto delivery = speak::speak_delivered("not through the planted one");
    // Asked by its bare name, the loader still refuses: only a full path loads.
    EXPECT_THROW(speak::platform_library()->load(speak::preferred_library_name()), std::exception);
    fs::current_path(before);
    EXPECT_EQ(delivery, speak::Delivery::console);
    EXPECT_TRUE(recorded().empty()) << "the working folder's copy was loaded";
}

TEST_F(Speech, ALibraryWithoutTheSpeakFunctionFailsItsLoad) {
    // kernel32 is a library, and has no such function.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_THROW(speak::platform_library()->load(fs::path(system) / "kernel32.dll"), std::exception);
    EXPECT_THROW(speak::platform_library()->load(scratch_.path() / "missing.dll"), std::exception);
}

}  // namespace
}  // namespace corvel::wintest
