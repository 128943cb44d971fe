#pragma once
// The one-hook rule: a capability that modules ask up the layer table is declared once, so a hook's
// name (CORVEL_HOOK's first argument, without its namespace) belongs to one module of a source tree.
#include <filesystem>
#include <string>
#include <vector>

namespace corvel::testing::layers {

// One CORVEL_HOOK definition.
struct HookDefinition {
    std::string file;    // relative to the tree, "health/hooks.cpp"
    int line = 0;
    std::string module;  // the file's first folder
    std::string name;    // "stop_run_hook" (a "detail::" or other qualifier dropped)
};

// Every CORVEL_HOOK definition below src_dir (a line that begins with it; comments and the macro's
// own #define are no definitions), in path and line order.
std::vector<HookDefinition> scan_hooks(const std::filesystem::path& src_dir);

// One line per hook name that two modules define, "src/<file>:<line>: ...". Two definitions in one
// module (a POSIX file and its Windows twin) are one hook.
std::vector<std::string> hooks_declared_twice(const std::vector<HookDefinition>& defs);

}  // namespace corvel::testing::layers
