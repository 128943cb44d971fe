// Starting programs and asking about processes through the Windows platform.
#include <gtest/gtest.h>

#include "desktop_fixture.h"  // windows.h before tlhelp32.h

#include <tlhelp32.h>

#include <fstream>

#include "platform/windows_platform.h"

namespace corvel::wintest {
namespace {

using platform::ImageRead;

std::vector<std::string> split_nul(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// The children Windows lists under `parent`.
std::vector<platform::Pid> children_of(platform::Pid parent) {
    std::vector<platform::Pid> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == parent) out.push_back(e.th32ProcessID);
    CloseHandle(snap);
    return out;
}

// A process handle held by the test, so its exit code stays readable after it ends.
struct Held {
    explicit Held(platform::Pid pid) : h(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}
    ~Held() {
        if (h) CloseHandle(h);
    }
    HANDLE h;
};

class Processes : public ::testing::Test {
protected:
    platform::WindowsPlatform os;
    ScratchFolder dir;
    const std::string child = child_program().string();
};

TEST_F(Processes, AChildReceivesExactlyTheArgumentsGiven) {
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "two words", ""},
        {R"(say "hi")", R"(")", R"("")", R"(a"b"c)"},
        {R"(C:\dir\)", R"(C:\my dir\)", R"(a\\b)", R"(a\"b)", R"(end\\)", R"(\\server\share\ x)"},
        {"tab\there", "new\nline", "  "},
        {"\xC3\x86rindal", "\xF0\x9D\x84\x9E"},
        {"&echo planted>planted.txt", "|", "%PATH%", "^", "<", ">planted.txt"},
    };
    int n = 0;
    for (const auto& args : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        const fs::path record = dir.path() / ("args" + std::to_string(n++));
        std::vector<std::string> argv{"args", record.string(), "7"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto started = os.create_process(child, argv, dir.path().string());
        ASSERT_TRUE(started.started) << started.error_text;
        Held held(started.pid);
        const auto got = wait_for_record(record);
        ASSERT_TRUE(got);
        EXPECT_EQ(split_nul(*got), args);
        std::ofstream(record.string() + ".go").put('\n');
        ASSERT_EQ(WaitForSingleObject(held.h, 10000), WAIT_OBJECT_0);
    }
    // No shell read the line: nothing was redirected into a file.
    EXPECT_FALSE(fs::exists(dir.path() / "planted.txt"));
}

TEST_F(Processes, AStartedChildIsListedReadAndItsExitCodeKept) {
    const fs::path record = dir.path() / "args";
    const auto started = os.create_process(child, {"args", record.string(), "7"}, "");
    ASSERT_TRUE(started.started) << started.error_text;
    Held held(started.pid);
    ASSERT_TRUE(wait_for_record(record));

    const auto list = os.process_list();
    ASSERT_TRUE(list);
    EXPECT_NE(std::find(list->begin(), list->end(), platform::ProcessEntry{started.pid, "corvel_windows_child.exe"}),
              list->end());
    EXPECT_NE(std::find(list->begin(), list->end(),
                        platform::ProcessEntry{GetCurrentProcessId(), "corvel_windows_tests.exe"}),
              list->end());
    const auto path = os.process_image_path(started.pid);
    EXPECT_EQ(path.status, ImageRead::ok);
    EXPECT_TRUE(fs::equivalent(fs::path(path.path), child_program())) << path.path;
    EXPECT_EQ(os.process_image_name(started.pid), "corvel_windows_child.exe");
    EXPECT_EQ(os.process_exit_code(started.pid, PROCESS_QUERY_LIMITED_INFORMATION), STILL_ACTIVE);

    std::ofstream(record.string() + ".go").put('\n');
    ASSERT_EQ(WaitForSingleObject(held.h, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(os.process_exit_code(started.pid, PROCESS_QUERY_LIMITED_INFORMATION), std::optional<std::uint32_t>(7));
    EXPECT_EQ(os.process_image_path(started.pid).status, ImageRead::no_process);  // ended
}

TEST_F(Processes, AProcessThatEndsBetweenTheListAndTheQueryAnswersNothing) {
    platform::Pid pid = 0;
    {
        ChildProcess brief({L"sleep"});
        pid = brief.pid();
        const auto list = os.process_list();
        ASSERT_TRUE(list);
        EXPECT_NE(std::find_if(list->begin(), list->end(), [&](const auto& e) { return e.pid == pid; }), list->end());
    }  // ended, and its last handle closed
    EXPECT_EQ(os.process_image_path(pid).status, ImageRead::no_process);
    EXPECT_EQ(os.process_image_name(pid), "");
    // Windows may keep the ended process a moment longer (Wine does): then its exit code is the answer.
    EXPECT_NE(os.process_exit_code(pid, PROCESS_QUERY_LIMITED_INFORMATION), std::optional<std::uint32_t>(STILL_ACTIVE));
    EXPECT_EQ(os.process_exit_code(0, PROCESS_QUERY_LIMITED_INFORMATION), std::nullopt);
    EXPECT_EQ(os.process_image_path(0).status, ImageRead::no_process);
}

TEST_F(Processes, TaskkillThroughRunCommandEndsTheChild) {
    const auto started = os.create_process(child, {"sleep"}, "");
    ASSERT_TRUE(started.started) << started.error_text;
    ASSERT_TRUE(running(started.pid));
    const auto r = os.run_command({"taskkill", "/PID", std::to_string(started.pid), "/F"}, 30.0);
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(eventually([&] { return !running(started.pid); }));
}

TEST_F(Processes, TaskkillWithTreeEndsTheChildrenToo) {
    const auto started = os.create_process(child, {"tree"}, "");
    ASSERT_TRUE(started.started) << started.error_text;
    std::vector<platform::Pid> below;
    ASSERT_TRUE(eventually([&] { return !(below = children_of(started.pid)).empty(); }, 10.0));
    const auto r = os.run_command({"taskkill", "/PID", std::to_string(started.pid), "/F", "/T"}, 30.0);
    ASSERT_TRUE(r.ran) << r.error;
    if (r.exit_code != 0 && r.output.find("invalid command line option") != std::string::npos) {
        os.run_command({"taskkill", "/PID", std::to_string(started.pid), "/F"}, 30.0);
        for (platform::Pid p : below) os.run_command({"taskkill", "/PID", std::to_string(p), "/F"}, 30.0);
        GTEST_SKIP() << "this system's taskkill has no /T (Wine 8): " << r.output;
    }
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(eventually([&] { return !running(started.pid); }));
    for (platform::Pid p : below) EXPECT_TRUE(eventually([&] { return !running(p); })) << "grandchild " << p;
}

TEST_F(Processes, RunCommandCapturesBothOutputsAndTheExitCode) {
    const auto r = os.run_command({child, "print", "to standard output\n", "to standard error\n", "3"}, 30.0);
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.output, "to standard output\r\nto standard error\r\n");  // as its C runtime wrote them
}

TEST_F(Processes, RunCommandEndsANeverReturningTreeAtItsTimeOut) {
    const auto begun = std::chrono::steady_clock::now();
    const auto r = os.run_command({child, "tree"}, 1.0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_TRUE(r.timed_out);
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 2.0);
    // What came before the time-out is kept: the grandchild's pid, which is gone with its parent.
    const platform::Pid grandchild = static_cast<platform::Pid>(std::stoul(r.output));
    EXPECT_TRUE(eventually([&] { return !running(grandchild); }, 1.0)) << "grandchild " << grandchild;
}

// The system's own text for an error code, as the layer gives it: no closing period or line break.
std::string system_text(DWORD code) {
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
    std::wstring w(text);
    while (!w.empty() && (w.back() == L'.' || w.back() <= L' ')) w.pop_back();
    return narrow(w);
}

TEST_F(Processes, WhatCannotStartSaysWhy) {
    const auto missing = os.create_process((dir.path() / "no-such-program.exe").string(), {}, "");
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.error_text.empty());
    EXPECT_EQ(missing.error_text, system_text(ERROR_FILE_NOT_FOUND));
    const auto bad_folder = os.create_process(child, {"sleep"}, (dir.path() / "no-such-folder").string());
    EXPECT_FALSE(bad_folder.started);
    EXPECT_EQ(bad_folder.error, platform::WIN_ERROR_DIRECTORY);
    const auto not_found = os.run_command({"corvel-no-such-program"}, 5.0);
    EXPECT_FALSE(not_found.ran);
    EXPECT_EQ(not_found.error, "[WinError 2] " + system_text(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(os.run_command({}, 5.0).ran);
}

TEST_F(Processes, ABareProgramNameIsFoundOnThePathAndNeverInTheWorkingFolder) {
    ScratchFolder on_path;
    fs::copy_file(child_program(), on_path.path() / "corvel_on_path.exe");
    fs::copy_file(child_program(), dir.path() / "corvel_planted.exe");
    wchar_t saved_path[32768] = {};
    GetEnvironmentVariableW(L"PATH", saved_path, 32768);
    const std::wstring with_folder = L"relative-folder;" + on_path.path().wstring() + L";" + saved_path;
    SetEnvironmentVariableW(L"PATH", with_folder.c_str());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto found = os.run_command({"corvel_on_path", "print", "found", "", "0"}, 10.0);
    const auto planted = os.run_command({"corvel_planted", "print", "planted", "", "0"}, 10.0);
    const auto started = os.create_process("corvel_planted", {"sleep"}, "");
    fs::current_path(before);
    SetEnvironmentVariableW(L"PATH", saved_path);
    ASSERT_TRUE(found.ran) << found.error;
    EXPECT_EQ(found.output, "found");
    EXPECT_FALSE(planted.ran);  // only in the working folder
    EXPECT_FALSE(started.started);
}

TEST_F(Processes, ShellExecuteStartsTheProgramWithItsParameters) {
    const fs::path record = dir.path() / "shell";
    const std::string params = "args \"" + record.string() + "\" 0 one \"two words\"";
    const std::intptr_t result = os.shell_execute("runas", child, params, dir.path().string(), SW_HIDE);
    ASSERT_GT(result, 32) << "ShellExecuteW answered " << result;
    const auto got = wait_for_record(record);
    ASSERT_TRUE(got);
    EXPECT_EQ(split_nul(*got), (std::vector<std::string>{"one", "two words"}));
    std::ofstream(record.string() + ".go").put('\n');
    EXPECT_EQ(os.shell_execute("open", (dir.path() / "no-such-program.exe").string(), "", "", SW_HIDE),
              platform::SHELL_ERR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace corvel::wintest
