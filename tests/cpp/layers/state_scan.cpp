#include "state_scan.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/regex.h"
#include "base/text.h"

namespace corvel::testing::layers {

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const char* const kRegistration = "CORVEL_STATE_RESETS(";

// A line that defines state: a never-destroyed object, an atomic at namespace scope, a static variable.
const Regex& state_line() {
    static const Regex& re = *new Regex(
        R"re(=\s*\*new\b|^(static\s+)?std::atomic<.*>\s+\w+\s*[{=;]|)re"
        R"re(^\s*static\s+(?!const\b|constexpr\b|thread_local\b|inline\b)[\w:<>, ]+?[\s&*]+\w+\s*[{=;])re");
    return re;
}

// What is no state: a constant, a lock, a once-flag.
const Regex& no_state() {
    static const Regex& re = *new Regex(
        R"re(\bstatic\s+const\b|\bconstexpr\b|^\s*static\s+(std::mutex|std::recursive_mutex|std::once_flag|Lock|RLock|SingleFlight)\b)re");
    return re;
}

const Regex& marker() {
    static const Regex& re = *new Regex(R"re(//\s*state (kept|reset in):\s*(.*?)\s*$)re");
    return re;
}

}  // namespace

std::vector<std::string> unmarked_state(const fs::path& src_dir) {
    std::vector<fs::path> files;
    for (const auto& f : fs::recursive_directory_iterator(src_dir))
        if (f.is_regular_file() && f.path().extension() == ".cpp") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> faults;
    for (const fs::path& file : files) {
        const std::string text = read_text(file);
        if (text.find(kRegistration) != std::string::npos) continue;
        const std::string name = "src/" + fs::relative(file, src_dir).generic_string();
        const std::vector<std::string> lines = lines_of(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string stripped = text::strip(lines[i]);
            if (stripped.starts_with("//") || stripped.starts_with("#")) continue;
            if (!state_line().search(lines[i]) || no_state().search(lines[i])) continue;
            std::optional<RegexMatch> mark;
            for (std::size_t back = 0; back <= 3 && back <= i && !mark; ++back) mark = marker().search(lines[i - back]);  // the nearest
            const std::string where = name + ":" + std::to_string(i + 1) + ": ";
            if (!mark) {
                faults.push_back(where + "process state with no CORVEL_STATE_RESETS in its file and no \"state kept:\" "
                                         "or \"state reset in:\" marker beside it");
                continue;
            }
            if (mark->group(1) != "reset in") continue;
            for (const std::string& other : text::split(mark->group(2), ",")) {
                const fs::path there = file.parent_path() / text::strip(other);
                if (text::strip(other).empty() || !fs::is_regular_file(there) ||
                    read_text(there).find(kRegistration) == std::string::npos)
                    faults.push_back(where + "its resets are said to be in " + text::strip(other) +
                                     ", which is no file of its module that registers resets");
            }
        }
    }
    return faults;
}

}  // namespace corvel::testing::layers
