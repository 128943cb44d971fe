// The settings check over a config.ini as any editor may leave it: every line it would say (the
// summary spoken at start, each problem and note) holds no control byte, whatever bytes the file's
// keys and values carry. Parsing and the check must not fail on any file either.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "configcheck/configcheck.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto& root = corvel::fuzz::scratch();
    corvel::fuzz::scratch_file("config.ini", "[bot]\n");
    std::filesystem::create_directories(root / "scripts");
    ::setenv("CORVEL_ROOT", root.c_str(), 1);
    return 0;
}

namespace {

// A line for the ear: printable text only (a tab or a line break would be read out or cut the line).
void spoken(const std::string& line) {
    for (const unsigned char c : line)
        if (c < 0x20 || c == 0x7f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    (void)fuzz::scratch_file("config.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        (void)config::load();
    } catch (const std::exception&) {  // a file the store refuses is said by the start's own line
        return 0;
    }
    const configcheck::Findings f = configcheck::check();
    for (const std::string& p : f.problems) spoken(p);
    for (const std::string& n : f.notes) spoken(n);
    spoken(configcheck::summary(nullptr, std::nullopt));
    return 0;
}
