#pragma once
// The layer check: the module order of docs/DESIGN.md's "Layers" table against every
// `#include "<module>/..."` line of a source tree.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::testing::layers {

// The modules of the first table under the "## Layers" heading, in order (backticks dropped).
std::vector<std::string> parse_layer_table(std::string_view markdown);

// One `#include "<module>/<rest>"` line.
struct Include {
    std::string file;    // relative to the tree, "logger/logger.cpp"
    int line = 0;
    std::string from;    // the including file's module: its first folder
    std::string target;  // "package/speak.h"
    std::string to;      // the included module: "package"
};

// Every module include of every .h and .cpp below src_dir, in path and line order; files directly in
// src_dir have no module and are skipped.
std::vector<Include> scan_includes(const std::filesystem::path& src_dir);
// The modules the tree holds (its first-level folders with a source file), sorted.
std::vector<std::string> tree_modules(const std::filesystem::path& src_dir);

// An upward include tolerated for now.
struct Allowed {
    std::string from, to;
};

// Every fault, one line each, "src/<file>:<line>: ...": an include up the table, a module (included
// or including) missing from it, a module listed twice, and an include that joins a cycle of modules
// or of headers. Empty when the tree keeps to the table.
std::vector<std::string> check(const std::vector<std::string>& table, const std::vector<std::string>& modules,
                               const std::vector<Include>& includes, const std::vector<Allowed>& allowed = {});

}  // namespace corvel::testing::layers
