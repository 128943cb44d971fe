// The layer table of docs/DESIGN.md against the includes of src/, the check itself on small trees, and
// the registry of module resets that runs in the table's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../config/temp_dir.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "buffs/buffs.h"
#include "include_check.h"
#include "purse/purse.h"
#include "shared_state/shared_state.h"
#include "state_scan.h"
#include "stats/stats.h"

namespace corvel::testing::layers {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Layers, SourceTreeKeepsToTheTableInDesign) {
    const fs::path root = CORVEL_SOURCE_DIR;
    const Lines table = parse_layer_table(read_file(root / "docs" / "DESIGN.md"));
    ASSERT_GT(table.size(), 20u) << "no layer table under \"## Layers\" in docs/DESIGN.md";
    EXPECT_EQ(table.front(), "base");
    EXPECT_EQ(table.back(), "package");
    const fs::path src = root / "src";
    for (const auto& fault : check(table, tree_modules(src), scan_includes(src))) ADD_FAILURE() << fault;
}

TEST(Layers, TableIsTheFirstTableOfTheLayersSection) {
    const std::string md =
        "# notes\n\n| Path | What |\n|---|---|\n| `src/` | code |\n\n"
        "## Layers\n\nLowest first.\n\n| Module | What it is |\n|:---|---|\n| `base` | helpers |\n"
        "|  net  | sockets |\n| `wire` | the codec |\n\nAfter the table:\n\n| x | y |\n|---|---|\n| `late` | no |\n\n"
        "## Build\n\n| `other` | no |\n";
    EXPECT_EQ(parse_layer_table(md), (Lines{"base", "net", "wire"}));
    EXPECT_EQ(parse_layer_table("## Layering\n| M |\n|---|\n| a |\n"), Lines{});
}

// A small tree written for one case, checked against the table.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path below src/, contents
    Lines want;
    std::vector<Allowed> allowed = {};
    Lines table = {"base", "net", "logger", "package"};
};

TEST(Layers, CheckNamesEachFaultWithFileAndLine) {
    const Case cases[] = {
        {"down and own includes pass",
         {{"logger/logger.h", "#pragma once\n#include \"base/errors.h\"\n#include <string>\n"},
          {"logger/logger.cpp", "#include \"logger/logger.h\"\n#include \"net/socket.h\"\n#include \"local.h\"\n"},
          {"base/errors.h", "#pragma once\n"},
          {"net/socket.h", "#pragma once\n"},
          {"version.cpp", "#include \"package/run.h\"\n"}},
         {}},
        {"an upward include, also one with blanks after the hash",
         {{"logger/logger.cpp", "// logger\n#include \"base/errors.h\"\n#  include  \"package/speak.h\"\n"},
          {"package/speak.h", "#pragma once\n"}},
         {"src/logger/logger.cpp:3: logger includes package/speak.h, but package is above logger in the layer table"}},
        {"commented-out and angle includes are not includes",
         {{"base/a.h", "// #include \"package/x.h\"\n#include <package/x.h>\n"}, {"package/x.h", ""}},
         {}},
        {"a module missing from the table, including or included",
         {{"net/socket.cpp", "#include \"stray/x.h\"\n"}, {"stray/x.h", "#include \"base/errors.h\"\n"}},
         {"src/stray/: module stray is not in the layer table",
          "src/net/socket.cpp:1: includes stray/x.h, and module stray is not in the layer table"}},
        {"a tolerated upward pair passes, and so does the cycle it makes",
         {{"net/socket.cpp", "#include \"logger/logger.h\"\n"}, {"logger/logger.h", "#include \"net/socket.h\"\n"},
          {"net/socket.h", ""}},
         {},
         {{"net", "logger"}}},
        {"an upward include joins a module cycle",
         {{"net/socket.cpp", "#include \"logger/logger.h\"\n"}, {"logger/logger.h", "#include \"net/socket.h\"\n"},
          {"net/socket.h", ""}},
         {"src/net/socket.cpp:1: net includes logger/logger.h, but logger is above net in the layer table",
          "src/logger/logger.h:1: includes net/socket.h, which joins the module cycle logger -> net -> logger",
          "src/net/socket.cpp:1: includes logger/logger.h, which joins the module cycle net -> logger -> net"}},
        {"headers of one module that include each other",
         {{"net/a.h", "#pragma once\n#include \"net/b.h\"\n"}, {"net/b.h", "#pragma once\n\n#include \"net/a.h\"\n"}},
         {"src/net/a.h:2: includes net/b.h, which joins the include cycle net/a.h -> net/b.h -> net/a.h",
          "src/net/b.h:3: includes net/a.h, which joins the include cycle net/b.h -> net/a.h -> net/b.h"}},
        {"a table that lists a module twice", {}, {"layer table: net is listed twice"}, {}, {"base", "net", "net"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [path, text] : c.files) dir.write(fs::path("src") / path, text);
        dir.mkdir("src");
        const fs::path src = dir / "src";
        Lines got = check(c.table, tree_modules(src), scan_includes(src), c.allowed);
        std::sort(got.begin(), got.end());
        Lines want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// ---- the registry of module resets -------------------------------------------------------------------
// It runs in the layer table's order, every registration sits in its own module's folder, and the
// resets leave each module's observable state as a fresh process has it (a run reset clears a run's
// state and keeps what the process learned; the test resets clear both).

TEST(StateResets, RunInTheOrderOfTheLayerTable) {
    const std::vector<std::string> table = parse_layer_table(read_file(fs::path(CORVEL_SOURCE_DIR) / "docs" / "DESIGN.md"));
    const std::vector<std::string_view> built = state_resets::layer_order();
    ASSERT_EQ(std::vector<std::string>(built.begin(), built.end()), table) << "the build read another layer table";
    std::size_t last = 0;
    for (const auto& e : state_resets::entries()) {
        const auto it = std::find(table.begin(), table.end(), e.module);
        ASSERT_NE(it, table.end()) << e.module << " (" << e.what << ") is not in the layer table";
        const auto rank = static_cast<std::size_t>(it - table.begin());
        EXPECT_GE(rank, last) << e.module << " runs after a module above it";
        last = rank;
    }
}

TEST(StateResets, EachRegistrationNamesTheModuleItSitsIn) {
    const Regex registration(R"re(CORVEL_STATE_RESETS\("([a-z_]+)")re");
    int seen = 0;
    for (const auto& f : fs::recursive_directory_iterator(fs::path(CORVEL_SOURCE_DIR) / "src")) {
        if (f.path().extension() != ".cpp") continue;
        const std::string folder = f.path().parent_path().filename().string();
        for (const auto& m : registration.finditer(read_file(f.path()))) {
            ++seen;
            EXPECT_EQ(m.group(1), folder) << f.path().string();
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(seen), state_resets::entries().size())
        << "a registration the scan missed, or one the program did not link";
}

TEST(StateResets, EveryFileWithProcessStateRegistersItsResetsOrSaysWhyNot) {
    for (const auto& fault : unmarked_state(fs::path(CORVEL_SOURCE_DIR) / "src")) ADD_FAILURE() << fault;
}

TEST(StateResets, TheStateCheckFindsUnmarkedStateAndOnlyThat) {
    struct ScanCase {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // path below src/, contents
        Lines want;
    };
    const ScanCase cases[] = {
        {"a never-destroyed record, a namespace atomic and a function static, none reset",
         {{"chat/a.cpp",
           "namespace {\nstruct S { int n = 0; };\nS& s() {\n    static S& s = *new S;\n    return s;\n}\n"
           "std::atomic<bool> g_on{false};\nint& count() {\n    static int n = 0;\n    return n;\n}\n}\n"}},
         {"src/chat/a.cpp:4: process state with no CORVEL_STATE_RESETS in its file and no \"state kept:\" or "
          "\"state reset in:\" marker beside it",
          "src/chat/a.cpp:7: process state with no CORVEL_STATE_RESETS in its file and no \"state kept:\" or "
          "\"state reset in:\" marker beside it",
          "src/chat/a.cpp:9: process state with no CORVEL_STATE_RESETS in its file and no \"state kept:\" or "
          "\"state reset in:\" marker beside it"}},
        {"registered, kept, constant, a lock: no fault",
         {{"chat/a.cpp", "S& s() {\n    static S& s = *new S;\n    return s;\n}\nCORVEL_STATE_RESETS(\"chat\", r, nullptr)\n"},
          {"chat/b.cpp",
           "// state kept: counts up for the process\nstd::atomic<long> g_n{0};\n"
           "const Regex& re() {\n    static const Regex& r = *new Regex(\"x\");\n    return r;\n}\n"
           "Lock& l() {\n    static Lock& l = *new Lock;\n    return l;\n}\n// static int n = 0;\n"}},
         {}},
        {"reset in a file of the module that registers, or in one that does not",
         {{"chat/a.cpp", "CORVEL_STATE_RESETS(\"chat\", nullptr, r)\n"},
          {"chat/c.cpp", "int x;\n"},
          {"chat/b.cpp",
           "    // state reset in: a.cpp\n    static S& s = *new S;\n"
           "    // state reset in: a.cpp, c.cpp\n    static T& t = *new T;\n"}},
         {"src/chat/b.cpp:4: its resets are said to be in c.cpp, which is no file of its module that registers resets"}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [path, text] : c.files) dir.write(fs::path("src") / path, text);
        EXPECT_EQ(unmarked_state(dir / "src"), c.want);
    }
}

// One row per module: leave a run's trace, then read whether it is gone.
struct Trace {
    const char* module;
    bool run_clears;  // false: the process keeps it from run to run, only a fresh process starts without
    std::function<void()> leave;
    std::function<bool()> fresh;
};

std::vector<Trace> traces() {
    return {
        {"shared_state: the game's connection lost", true, [] { shared_state::game_disconnected.set(); },
         [] { return !shared_state::game_disconnected.is_set(); }},
        {"buffs: the cached T reading", true, [] { buffs::detail::set_t_cache(5.0, 3); },
         [] { return buffs::detail::t_cache().at == 0.0 && !buffs::detail::t_cache().metric; }},
        {"purse: money and prices heard", false,
         [] {
             purse::note_balance(1200);
             purse::note_price("Rice Roll", 15);
         },
         [] { return !purse::balance() && !purse::price_of("Rice Roll"); }},
        {"stats: the run record", false, [] { stats::reset(); }, [] { return !stats::record(); }},
        {"base: a quiet error reported", false, [] { (void)quiet_error_due("state-test", "step"); },
         [] {
             const bool due = quiet_error_due("state-test", "step");
             detail::forget_quiet_errors();
             return due;
         }},
    };
}

TEST(StateResets, TestResetsLeaveEveryModuleAsAFreshProcessHasIt) {
    for (const auto& t : traces()) {
        t.leave();
        state_resets::test_all();
        EXPECT_TRUE(t.fresh()) << t.module;
    }
}

TEST(StateResets, RunResetsClearARunAndKeepWhatTheProcessLearned) {
    for (const auto& t : traces()) {
        t.leave();
        state_resets::run_all();
        EXPECT_EQ(t.fresh(), t.run_clears) << t.module;
        state_resets::test_all();
    }
}

}  // namespace
}  // namespace corvel::testing::layers
