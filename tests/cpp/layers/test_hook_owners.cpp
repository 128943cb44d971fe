// Each call up the layer table is one hook: no hook name is declared by two modules of src/, and the
// check itself on small trees.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../config/temp_dir.h"
#include "hook_check.h"

namespace corvel::testing::layers {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(HookOwners, EveryHookOfTheSourceTreeIsDeclaredOnce) {
    const auto defs = scan_hooks(fs::path(CORVEL_SOURCE_DIR) / "src");
    ASSERT_GT(defs.size(), 100u) << "no CORVEL_HOOK definitions found under src/";
    for (const auto& fault : hooks_declared_twice(defs)) ADD_FAILURE() << fault;
}

TEST(HookOwners, CheckNamesBothModulesWithFileAndLine) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // path below src/, contents
        Lines want;
    };
    const Case cases[] = {
        {"one hook per name passes",
         {{"health/hooks.cpp", "CORVEL_HOOK(stop_run_hook, void(), [] {})\nCORVEL_HOOK(beep_hook, void(), [] {})\n"},
          {"patrol/neighbours.cpp", "CORVEL_HOOK(note_chest_hook, void(), [] {})\n"}},
         {}},
        {"a capability declared again by a module above",
         {{"health/hooks.cpp", "// health\nCORVEL_HOOK(restart_and_login_hook, bool(), [] { return false; })\n"},
          {"navigation/hooks.cpp",
           "  CORVEL_HOOK( restart_and_login_hook , bool(bool), [](bool) { return false; })\n"}},
         {"src/navigation/hooks.cpp:1: restart_and_login_hook is declared in health (src/health/hooks.cpp:2) and in "
          "navigation: one hook per capability, in the lowest module its callers include"}},
        {"a namespace before the name is no other name",
         {{"purse/a.cpp", "CORVEL_HOOK(detail::gather_hook, void(), [] {})\n"},
          {"stats/b.cpp", "CORVEL_HOOK(gather_hook, void(), [] {})\n"}},
         {"src/stats/b.cpp:1: gather_hook is declared in purse (src/purse/a.cpp:1) and in stats: one hook per "
          "capability, in the lowest module its callers include"}},
        {"a POSIX file and its Windows twin in one module, comments and the macro are no second hook",
         {{"base/files_posix.cpp", "CORVEL_HOOK(sync_hook, int(int), [](int) { return 0; })\n"},
          {"base/files_windows.cpp", "CORVEL_HOOK(sync_hook, int(int), [](int) { return 0; })\n"},
          {"base/hook.h", "#define CORVEL_HOOK(name, Signature, ...) \\\n"},
          {"speech/waiters.h", "//   CORVEL_HOOK(sync_hook, void(), [] {})\n"}},
         {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [path, text] : c.files) dir.write(fs::path("src") / path, text);
        EXPECT_EQ(hooks_declared_twice(scan_hooks(dir.path() / "src")), c.want) << c.name;
    }
}

}  // namespace
}  // namespace corvel::testing::layers
