// The controller library's loader on a machine without Windows: files are found, but none of them
// loads, so every existing candidate is listed in the notice and speech falls back to the console.
#include "base/errors.h"
#include "base/files.h"
#include "speak/speak.h"

namespace corvel::speak {

namespace {

class NoLoaderLibrary : public SpeechLibrary {
public:
    bool exists(const fs::path& file) override { return files::exists_noexcept(file); }
    std::unique_ptr<Handle> load(const fs::path&) override {
        throw OSError("no loader for Windows libraries on this platform");
    }
};

}  // namespace

std::shared_ptr<SpeechLibrary> platform_library() { return std::make_shared<NoLoaderLibrary>(); }

}  // namespace corvel::speak
