#pragma once
// What every fuzz target shares: the input split into a selector byte (which reader of the target
// gets the rest) and the bytes themselves, and a scratch folder of the process for readers that
// only read files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>


namespace corvel::fuzz {

struct Input {
    unsigned selector = 0;
    std::string_view bytes;
};

// The first byte picks the reader (modulo `readers`); an empty input picks the first with no bytes.
inline Input split(const std::uint8_t* data, std::size_t size, unsigned readers) {
    if (size == 0) return {};
    return {static_cast<unsigned>(data[0]) % readers, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// A folder of this process's own, in memory where the system has one.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto d = base / ("corvel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes bytes as the named file of the scratch folder and returns its path.
inline std::filesystem::path scratch_file(const std::string& name, std::string_view bytes) {
    auto p = scratch() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

}  // namespace corvel::fuzz
