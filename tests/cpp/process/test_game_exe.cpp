// The game's executable: which process is the game, learning where it lives, launching and killing
// it, and the kill cooldown.
#include <gtest/gtest.h>

#include <set>

#include "../config/fresh_settings.h"
#include "base/text.h"
#include "process_fixture.h"
#include "root/root.h"

namespace corvel::testing {
namespace {

using platform::CommandResult;

class GameExe : public ProcessTest {
protected:
    // taskkill as Windows runs it: /PID ends the process (unless it survives), /IM every process of
    // that image name; a killed client's windows go.
    void scripted_taskkill() {
        os->command = [this](const std::vector<std::string>& argv) {
            std::lock_guard g(os->mu);
            auto end = [&](Pid pid) {
                if (survivors.count(pid)) return;
                os->exit_codes[pid] = 1;
                std::erase_if(os->windows, [&](const FakeWindow& w) { return w.pid == pid; });
            };
            if (argv.size() >= 3 && argv[1] == "/PID") end(static_cast<Pid>(std::stoul(argv[2])));
            if (argv.size() >= 3 && argv[1] == "/IM")
                for (const auto& [pid, image] : os->images)
                    if (text::lower(image) == text::lower(argv[2])) end(pid);
            CommandResult r;
            r.ran = true;
            r.exit_code = 0;
            return r;
        };
    }
    std::vector<std::vector<std::string>> kills() {
        std::lock_guard g(os->mu);
        return os->commands;
    }
    std::set<Pid> survivors;
};

TEST_F(GameExe, PidIsGameTable) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> exit_code;  // nullopt: cannot be opened
        const char* image_path;                  // nullptr: no process; "": name unreadable
        std::optional<std::string> exe_path;
        bool expected;
    };
    const Case cases[] = {
        {"the game", 259, "C:\\Games\\Vellmark\\orrin.exe", std::nullopt, true},
        {"letter case aside, any folder", 259, "D:\\x\\ORRIN.EXE", std::nullopt, true},
        {"a posix path", 259, "/tmp/game/orrin.exe", std::nullopt, true},
        {"another program", 259, "C:\\Program Files\\Browser\\browser.exe", std::nullopt, false},
        {"a name that cannot be read", 259, "", std::nullopt, true},
        {"exited", 0, "C:\\Games\\orrin.exe", std::nullopt, false},
        {"cannot be opened", std::nullopt, "C:\\Games\\orrin.exe", std::nullopt, false},
        {"the configured name", 259, "C:\\G\\Vell.exe", std::string("C:\\Games\\vell.exe"), true},
        {"orrin.exe with another configured name", 259, "C:\\G\\orrin.exe", std::string("C:\\Games\\vell.exe"), false},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard g(os->mu);
            os->exit_codes.clear();
            os->image_paths.clear();
            if (c.exit_code) os->exit_codes[77] = *c.exit_code;
            if (c.image_path) os->image_paths[77] = c.image_path;
        }
        process::set_game_exe_path(c.exe_path);
        EXPECT_EQ(process::pid_is_game(77), c.expected) << c.what;
    }
    EXPECT_FALSE(process::pid_is_game(0));
}

TEST_F(GameExe, LearningTakesOnlyTheGamesOwnProgram) {
    os->add("Vellmark - Web Browser", "BrowserWindow", 900);
    os->image_paths[900] = "C:\\Browser\\browser.exe";
    seams_.install(process::file_exists_hook(), [](const std::string&) { return true; });
    EXPECT_EQ(process::learn_game_exe_path(), "") << "a window that merely names the game teaches nothing";
    EXPECT_EQ(process::game_exe_path(), std::nullopt);

    os->windows.clear();
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->image_paths[5120] = "C:\\Games\\Vellmark\\orrin.exe";
    EXPECT_EQ(process::learn_game_exe_path(), "C:\\Games\\Vellmark\\orrin.exe");
    EXPECT_TRUE(logged("learned the game's location from the running client: C:\\Games\\Vellmark\\orrin.exe"));

    os->windows.clear();  // a stored path that exists is answered without looking at any window
    EXPECT_EQ(process::learn_game_exe_path(), "C:\\Games\\Vellmark\\orrin.exe");
}

TEST_F(GameExe, LearningWithNothingToAskKeepsTheStoredPath) {
    process::set_game_exe_path("C:\\Gone\\orrin.exe");
    seams_.install(process::file_exists_hook(), [](const std::string&) { return false; });
    EXPECT_EQ(process::learn_game_exe_path(), "");
    EXPECT_EQ(process::game_exe_path(), "C:\\Gone\\orrin.exe");
}

TEST_F(GameExe, StartGameLaunchesInTheExecutablesFolderAndSaysSo) {
    EXPECT_FALSE(process::start_game());
    EXPECT_EQ(console_lines(), std::vector<std::string>{"[process] start_game: no exe path configured."});
    console_.clear();

    process::set_game_exe_path("C:\\Games\\Vellmark\\orrin.exe");
    EXPECT_TRUE(process::start_game());
    ASSERT_EQ(os->started.size(), 1u);
    EXPECT_EQ(os->started[0].exe, "C:\\Games\\Vellmark\\orrin.exe");
    EXPECT_TRUE(os->started[0].args.empty());
    EXPECT_EQ(os->started[0].cwd, "C:\\Games\\Vellmark");
    EXPECT_EQ(process::game_pid(), 4242u);
    EXPECT_EQ(console_lines(), std::vector<std::string>{"[process] Launched: C:\\Games\\Vellmark\\orrin.exe"});
    EXPECT_TRUE(file_lines().empty()) << "standard output only, not the log";
    console_.clear();

    os->start = [](const std::string&, const std::vector<std::string>&) {
        return platform::ProcessStart{false, 0, 740, "The requested operation requires elevation."};
    };
    EXPECT_FALSE(process::start_game("C:\\Other\\orrin.exe"));
    EXPECT_EQ(console_lines(), std::vector<std::string>{"[process] Failed to launch game: [WinError 740] The "
                                                        "requested operation requires elevation."});
    EXPECT_EQ(process::game_exe_path(), "C:\\Games\\Vellmark\\orrin.exe") << "start_game never changes the path";
}

TEST_F(GameExe, TheWindowsProcessAndTheRememberedOneAreKilledByIdWindowFirst) {
    scripted_taskkill();
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->images = {{5120, "orrin.exe"}, {6000, "orrin.exe"}};
    os->exit_codes[6000] = 259;
    process::set_game_pid(6000);
    const double before = clock_->now();
    EXPECT_TRUE(process::kill_game());
    const auto run = kills();
    ASSERT_EQ(run.size(), 2u) << "no by-name kill once the targets ended";
    EXPECT_EQ(run[0], (std::vector<std::string>{"taskkill", "/PID", "5120", "/F", "/T"}));
    EXPECT_EQ(run[1], (std::vector<std::string>{"taskkill", "/PID", "6000", "/F", "/T"}));
    EXPECT_EQ(process::game_pid(), 0u);
    EXPECT_GE(process::last_kill_at(), before);
    EXPECT_DOUBLE_EQ(waited_, process::KILL_CHECK_EVERY + process::KILL_SETTLE) << "one check, then the settle wait";
    EXPECT_TRUE(process::kill_cooldown_active());
}

TEST_F(GameExe, AClientThatSurvivesBothKillsIsReportedAndNotKilled) {
    scripted_taskkill();
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->images = {{5120, "orrin.exe"}};
    survivors = {5120};
    process::set_game_pid(5120);
    EXPECT_FALSE(process::kill_game());
    const auto run = kills();
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[1], (std::vector<std::string>{"taskkill", "/PID", "5120", "/F"})) << "the window's owner again";
    EXPECT_TRUE(logged("taskkill on pid [5120] did not end it \u2014 escalating to every orrin.exe"));
    EXPECT_TRUE(logged("COULD NOT KILL THE GAME \u2014 it is still running after both a targeted and a by-name taskkill."));
    EXPECT_EQ(heard(), std::vector<std::string>{"I could not close the frozen game. Please close it by hand."});
    EXPECT_EQ(process::game_pid(), 0u) << "forgotten even when the kill failed";
    EXPECT_GT(process::last_kill_at(), 0.0);
    EXPECT_DOUBLE_EQ(waited_, 2 * process::KILL_CHECKS * process::KILL_CHECK_EVERY + process::KILL_SETTLE);
}

TEST_F(GameExe, WithNoTargetOnlyTheByNameKillRunsAndAWindowNamingTheGameIsLeftAlone) {
    scripted_taskkill();
    os->add("Vellmark fan wiki - Web Browser", "BrowserWindow", 900);
    os->images = {{900, "browser.exe"}};
    os->process_table = std::vector<platform::ProcessEntry>{{900, "browser.exe"}};
    EXPECT_TRUE(process::kill_game()) << "no game is left: the browser's window is not the game";
    EXPECT_TRUE(kills().empty()) << "nothing runs that is known as the game";
    EXPECT_EQ(os->exit_codes[900], 259u) << "the browser was never a target";
    EXPECT_EQ(process::game_exe_path(), std::nullopt);
}

TEST_F(GameExe, TheByNameKillReachesOnlyTheClientsKnownAsThisRunsGame) {
    scripted_taskkill();
    process::set_game_exe_path("C:\\Games\\Vellmark\\orrin.exe");
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->images = {{5120, "orrin.exe"}, {6100, "orrin.exe"}, {6200, "orrin.exe"}, {6300, "notepad.exe"}};
    os->image_paths = {{5120, "C:\\Games\\Vellmark\\orrin.exe"}, {6100, "c:/games/vellmark/ORRIN.EXE"},
                       {6200, "D:\\Other\\Vellmark\\orrin.exe"}, {6300, "C:\\Windows\\notepad.exe"}};
    for (Pid pid : {6100u, 6200u, 6300u}) os->exit_codes[pid] = 259;
    os->process_table = std::vector<platform::ProcessEntry>{
        {5120, "orrin.exe"}, {6100, "ORRIN.EXE"}, {6200, "orrin.exe"}, {6300, "notepad.exe"}};
    survivors = {5120};
    EXPECT_FALSE(process::kill_game());
    const auto run = kills();
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[1], (std::vector<std::string>{"taskkill", "/PID", "5120", "/F"}));
    EXPECT_EQ(run[2], (std::vector<std::string>{"taskkill", "/PID", "6100", "/F"})) << "the game's own program";
    EXPECT_EQ(os->exit_codes[6200], 259u) << "the user's other copy of the game is no target";
    EXPECT_EQ(os->exit_codes[6300], 259u);
}

TEST_F(GameExe, AClientThatCannotBeCheckedIsNeverTakenForGone) {
    struct Case {
        const char* what;
        bool window;  // the client's window is found and its owner is a target
    };
    int reported = 0;
    for (const Case c : {Case{"a target whose check fails after the kill", true},
                         Case{"no target, the remembered client cannot be checked", false}}) {
        SCOPED_TRACE(c.what);
        os->windows.clear();
        os->exit_codes.clear();
        os->image_paths.clear();
        os->command = [this](const std::vector<std::string>& argv) {
            std::lock_guard g(os->mu);
            if (argv.size() >= 3 && argv[1] == "/PID") {
                const Pid pid = static_cast<Pid>(std::stoul(argv[2]));
                os->exit_codes.erase(pid);  // from now on it cannot be opened, and is not said to be gone
                os->image_paths[pid] = "";
                std::erase_if(os->windows, [&](const FakeWindow& w) { return w.pid == pid; });
            }
            return CommandResult{true, false, 0, "", ""};
        };
        os->images = {{5120, "orrin.exe"}};
        os->process_table = std::vector<platform::ProcessEntry>{};  // the list reads, without the client
        if (c.window) {
            os->add("Vellmark", "SunAwtFrame", 5120);
        } else {
            os->image_paths[5120] = "";
            process::set_game_pid(5120);
        }
        EXPECT_FALSE(process::kill_game());
        EXPECT_EQ(count_logged("COULD NOT KILL THE GAME"), ++reported);
        ASSERT_FALSE(heard().empty());
        EXPECT_EQ(heard().back(), "I could not close the frozen game. Please close it by hand.");
    }
}

TEST_F(GameExe, WithNoTargetAndNoProcessListNothingIsJudgedGone) {
    scripted_taskkill();
    EXPECT_FALSE(process::kill_game()) << "whether a client of ours runs cannot be told";
    EXPECT_TRUE(kills().empty());
    os->process_table = std::vector<platform::ProcessEntry>{};
    EXPECT_TRUE(process::kill_game()) << "a list that reads without the game, and no game window";
}

TEST_F(GameExe, AByNameKillThatLeavesTheGameWindowFails) {
    scripted_taskkill();
    os->add("Vellmark", "SunAwtFrame", 5120);
    os->images = {{5120, "orrin.exe"}};
    os->image_paths[5120] = "";  // alive, name unreadable: still the game
    survivors = {5120};
    // The window's owner is the game, so it is a target: the by-id kill and then the by-name kill.
    EXPECT_FALSE(process::kill_game());
    EXPECT_EQ(kills().size(), 2u);
}

TEST_F(GameExe, KillCooldownTable) {
    struct Case {
        const char* setting;  // nullptr: default
        double since_kill;    // < 0: never killed
        bool expected;
    };
    const Case cases[] = {
        {nullptr, 0.0, true},    {nullptr, 299.0, true}, {nullptr, 300.0, false}, {"0", 1.0, false},
        {"-5", 1.0, false},      {"60", 59.9, true},     {"60", 60.0, false},     {nullptr, -1.0, false},
        {"junk", 299.0, true},
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        if (c.setting) config::set("freeze_kill_cooldown_sec", std::string(c.setting));
        process::set_last_kill_at(c.since_kill < 0 ? 0.0 : clock_->now() - c.since_kill);
        EXPECT_EQ(process::kill_cooldown_active(), c.expected)
            << (c.setting ? c.setting : "default") << " after " << c.since_kill;
    }
}

TEST_F(GameExe, TheGameProcessIsAliveByItsWindowOrByItsRememberedProcess) {
    EXPECT_FALSE(window::game_process_alive());
    os->exit_codes[6000] = 259;
    os->images[6000] = "orrin.exe";
    process::set_game_pid(6000);
    EXPECT_TRUE(window::game_process_alive()) << "a game hidden behind its own dialog";
    os->images[6000] = "notepad.exe";
    EXPECT_FALSE(window::game_process_alive()) << "the id now belongs to another program";
    process::set_game_pid(0);
    os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_TRUE(window::game_process_alive());
}

TEST_F(GameExe, PathResolutionOrder) {
    std::set<std::string> existing;
    seams_.install(process::file_exists_hook(), [&](const std::string& p) { return existing.count(p) > 0; });
    const auto root = root::bot_root();
    const std::string beside_root = (root.parent_path() / "orrin.exe").string();
    const std::string in_root = (root / "orrin.exe").string();
    const std::string game_folder = (root.parent_path() / "Vellmark" / "orrin.exe").string();

    existing = {in_root, game_folder};
    EXPECT_EQ(process::resolve_game_exe_path(std::nullopt), in_root);
    EXPECT_EQ(process::resolve_game_exe_path(std::nullopt), in_root) << "a known path stays";
    EXPECT_EQ(process::resolve_game_exe_path("C:\\X\\orrin.exe"), "C:\\X\\orrin.exe") << "an argument always wins";

    process::set_game_exe_path(std::nullopt);
    config::set("game_exe", std::string("E:\\Vell\\orrin.exe"));
    EXPECT_EQ(process::resolve_game_exe_path(std::nullopt), "E:\\Vell\\orrin.exe") << "the setting, unchecked";

    process::set_game_exe_path(std::nullopt);
    corvel::testing::fresh_settings();
    existing = {game_folder, beside_root};
    EXPECT_EQ(process::resolve_game_exe_path(std::nullopt), beside_root);
    process::set_game_exe_path(std::nullopt);
    existing = {game_folder};
    EXPECT_EQ(process::resolve_game_exe_path(std::nullopt), game_folder);
    process::set_game_exe_path(std::nullopt);
    existing.clear();
    EXPECT_EQ(process::resolve_game_exe_path(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace corvel::testing
