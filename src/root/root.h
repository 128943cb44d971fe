#pragma once
// The root folder: every file the system reads or writes lies below it. It is recognised by the
// marker entry "config.ini" and fixed once per process.
//
//   root::init(module_folder, argv0);           // the binding, once, at import
//   auto cfg = root::bot_root() / root::MARKER;  // everyone else
#include <filesystem>
#include <optional>
#include <string>

namespace corvel::root {

namespace fs = std::filesystem;

inline constexpr const char* MARKER = "config.ini";

// True when an entry named config.ini exists in the folder; an OS error counts as absent.
bool has_marker(const fs::path& folder) noexcept;

// Everything the root search looks at, passed in explicitly so the search is a pure function.
struct DetectInputs {
    std::optional<std::string> env_root;  // CORVEL_ROOT, nullopt when unset
    fs::path module_path;                 // <package parent>/corvel/_root (need not exist)
    std::string argv0;                    // the launch script, "" when there is none
    fs::path cwd;                         // the working directory as the OS reports it
};

// The root search: CORVEL_ROOT, package location, upward walks from the script's folder and the
// working directory (8 folders each), then the package parent folder as fallback.
fs::path detect(const DetectInputs& in);

// Upward walk from one base: the base and up to 7 folders above it, stopping at a file-system root.
std::optional<fs::path> walk_up(const fs::path& base);

// Fixes the root once from the folder that holds the loaded package module file and the host's
// first argument. Later calls (and calls after bot_root() has fixed the root) change nothing.
// Returns the fixed root. Throws when the working directory cannot be read.
const fs::path& init(const fs::path& module_file_folder, const std::string& argv0);

// The CORVEL_ROOT folder the search passed over because it holds no config.ini, made absolute;
// nullopt when the variable was unset, empty or named the root. Fixed with the root.
std::optional<fs::path> passed_over_env_root();

// The fixed root. Before init it fixes the root itself, locating the package module file from the
// library's own address (no script argument).
const fs::path& bot_root();

// Folder of the binary (shared object or executable) that contains the given code address.
std::optional<fs::path> binary_folder_of(const void* address);

}  // namespace corvel::root
