#include "hook_check.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string_view>

namespace corvel::testing::layers {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMacro = "CORVEL_HOOK(";

// The hook's name when the line is a definition; "" for any other line.
std::string defined_name(std::string_view line) {
    const auto b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos || line.substr(b, kMacro.size()) != kMacro) return {};
    std::string_view rest = line.substr(b + kMacro.size());
    rest = rest.substr(0, rest.find_first_of(",)"));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (const auto q = rest.rfind("::"); q != std::string_view::npos) rest = rest.substr(q + 2);
    return std::string(rest);
}

}  // namespace

std::vector<HookDefinition> scan_hooks(const fs::path& src_dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(src_dir)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<HookDefinition> out;
    for (const auto& path : files) {
        const fs::path rel = fs::relative(path, src_dir);
        if (std::distance(rel.begin(), rel.end()) < 2) continue;  // no module folder
        std::ifstream in(path, std::ios::binary);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::string name = defined_name(line);
            if (!name.empty()) out.push_back({rel.generic_string(), n, rel.begin()->string(), std::move(name)});
        }
    }
    return out;
}

std::vector<std::string> hooks_declared_twice(const std::vector<HookDefinition>& defs) {
    std::map<std::string, const HookDefinition*> first;  // name -> its first definition
    std::vector<std::string> out;
    for (const auto& d : defs) {
        const auto [it, fresh] = first.emplace(d.name, &d);
        if (fresh || it->second->module == d.module) continue;
        const HookDefinition& was = *it->second;
        out.push_back("src/" + d.file + ":" + std::to_string(d.line) + ": " + d.name + " is declared in " +
                      was.module + " (src/" + was.file + ":" + std::to_string(was.line) + ") and in " + d.module +
                      ": one hook per capability, in the lowest module its callers include");
    }
    return out;
}

}  // namespace corvel::testing::layers
