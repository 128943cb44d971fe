#include "root/root.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace corvel::root {

namespace {

// Absolute (against the given working directory) and canonical; what does not exist yet is kept
// lexically normalised. nullopt on an OS error.
std::optional<fs::path> canonical_from(const fs::path& p, const fs::path& cwd) {
    fs::path abs = p.is_absolute() ? p : cwd / p;
    std::error_code ec;
    fs::path out = fs::weakly_canonical(abs, ec);
    if (ec) return std::nullopt;
    return out;
}

// "/a/b/" and "/a/b" name the same folder; the walk needs the form whose parent is "/a".
fs::path without_trailing_separator(fs::path p) {
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

struct RootState {
    std::mutex mu;
    std::atomic<const fs::path*> root{nullptr};
    std::optional<fs::path> passed_over;  // written before root is published, read after
};

RootState& root_state() {
    // state kept: the root folder is fixed once per process
    static RootState& s = *new RootState;
    return s;
}

// Anchor for binary_folder_of: any function that lives in this library.
void anchor() {}

}  // namespace

bool has_marker(const fs::path& folder) noexcept {
    try {
        std::error_code ec;
        bool found = fs::exists(folder / MARKER, ec);
        return !ec && found;
    } catch (...) {  // noexcept probe: a folder that cannot be looked at has no marker
        return false;
    }
}

std::optional<fs::path> walk_up(const fs::path& base) {
    fs::path folder = without_trailing_separator(base);
    for (int tested = 0; tested < 8; ++tested) {
        if (has_marker(folder)) return folder;
        fs::path parent = folder.parent_path();
        if (parent == folder || parent.empty()) break;  // a file-system root: nothing above it
        folder = parent;
    }
    return std::nullopt;
}

fs::path detect(const DetectInputs& in) {
    // 1. CORVEL_ROOT, only when it names a folder with the marker.
    if (in.env_root && !in.env_root->empty()) {
        fs::path env = *in.env_root;
        if (!env.is_absolute()) env = in.cwd / env;
        if (has_marker(env)) {
            if (auto canon = canonical_from(env, in.cwd)) return *canon;
        }
    }

    // 2. Package location: the package parent folder first, then the package folder.
    fs::path module_path = canonical_from(in.module_path, in.cwd)
                               .value_or((in.module_path.is_absolute() ? in.module_path : in.cwd / in.module_path)
                                             .lexically_normal());
    fs::path package_folder = module_path.parent_path();
    fs::path package_parent = package_folder.parent_path();
    if (has_marker(package_parent)) return package_parent;
    if (has_marker(package_folder)) return package_folder;

    // 3. Upward walks from the launch script's folder, then from the working directory.
    std::vector<fs::path> bases;
    if (!in.argv0.empty()) {
        if (auto script = canonical_from(in.argv0, in.cwd)) bases.push_back(script->parent_path());
    }
    bases.push_back(in.cwd);
    for (const auto& base : bases) {
        if (auto found = walk_up(base)) return *found;
    }

    // 4. Fallback: the package parent folder, marker or not.
    return package_parent;
}

const fs::path& init(const fs::path& module_file_folder, const std::string& argv0) {
    RootState& s = root_state();
    if (const fs::path* fixed = s.root.load(std::memory_order_acquire)) return *fixed;
    std::lock_guard<std::mutex> lock(s.mu);
    if (const fs::path* fixed = s.root.load(std::memory_order_acquire)) return *fixed;

    DetectInputs in;
    if (const char* env = std::getenv("CORVEL_ROOT")) in.env_root = std::string(env);
    in.cwd = fs::current_path();  // an unreadable working directory fails the load, by design
    in.module_path = module_file_folder / "corvel" / "_root";
    in.argv0 = argv0;
    // A CORVEL_ROOT without the marker is passed over in silence by the search; the start says it.
    if (in.env_root && !in.env_root->empty()) {
        const fs::path env = fs::path(*in.env_root).is_absolute() ? fs::path(*in.env_root) : in.cwd / *in.env_root;
        if (!has_marker(env)) s.passed_over = env.lexically_normal();
    }
    // Never freed: threads may read the root while the process exits.
    const fs::path* fixed = new fs::path(detect(in));
    s.root.store(fixed, std::memory_order_release);
    return *fixed;
}

std::optional<fs::path> passed_over_env_root() {
    (void)bot_root();
    return root_state().passed_over;
}

const fs::path& bot_root() {
    if (const fs::path* fixed = root_state().root.load(std::memory_order_acquire)) return *fixed;
    fs::path folder = binary_folder_of(reinterpret_cast<const void*>(&anchor)).value_or(fs::current_path());
    return init(folder, "");
}

}  // namespace corvel::root
