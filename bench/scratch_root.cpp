// Every benchmark program runs against a scratch root folder of its own, made before main and removed
// at exit: without one the root would fall back to the program's folder and its log lines and learned
// files would land in the build tree. The temporary directory points inside it for the program's run.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

class ScratchRoot {
public:
    ScratchRoot() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "corvel-bench-root-XXXXXX").string();
        if (ec || ::mkdtemp(pattern.data()) == nullptr) return;  // the fallback root, as before
        dir_ = pattern;
        std::ofstream(dir_ / "config.ini");  // an empty marker: every setting at its default
        ::setenv("CORVEL_ROOT", dir_.c_str(), 1);
        // The program's own scratch files (temp_directory_path, and its child processes' temporary
        // files) land inside the root too, so removing the root at exit removes them all.
        const std::filesystem::path tmp = dir_ / "tmp";
        if (std::filesystem::create_directory(tmp, ec)) ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    // A background thread of the program may still write as the folder goes (the agent link's reader
    // logs its connection on its own time): a file made after remove_all listed the folder keeps it,
    // as rmdir refuses a folder with a file in it. So the removal runs again until the folder is gone;
    // after that nothing makes it again, since the log opens its file without making folders.
    ~ScratchRoot() {
        if (dir_.empty()) return;
        for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            if (std::filesystem::symlink_status(dir_, ec).type() == std::filesystem::file_type::not_found) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    static constexpr int REMOVE_ATTEMPTS = 50;
    std::filesystem::path dir_;
};

const ScratchRoot scratch_root;

}  // namespace
