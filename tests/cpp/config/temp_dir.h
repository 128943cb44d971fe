#pragma once
// A scratch folder for one test, removed with everything in it afterwards.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <random>

namespace corvel::testing {

class TempDir {
public:
    // A new folder of a name nobody holds, made in one step as mkdtemp makes it, for this user only.
    TempDir() {
        static std::atomic<unsigned> made{0};
        const auto base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate =
                base / ("corvel-test-" + std::to_string(random()) + "-" + std::to_string(made.fetch_add(1)));
            std::error_code ec;
            if (!std::filesystem::create_directory(candidate, ec)) continue;  // taken (or failed): another name
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
            // Canonical, so paths compare equal to what the root search returns.
            path_ = std::filesystem::canonical(candidate);
            return;
        }
        throw std::runtime_error("no scratch folder could be made in " + base.string());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

    // Writes bytes exactly (no line-end translation), creating folders on the way.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view bytes) const {
        auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::filesystem::path mkdir(const std::filesystem::path& rel) const {
        auto p = path_ / rel;
        std::filesystem::create_directories(p);
        return p;
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};

}  // namespace corvel::testing
