#pragma once
// File helpers. Learned and rewritten files are always replaced atomically: written to a temporary
// file in the same folder, flushed, then renamed over the old one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvel::files {

namespace fs = std::filesystem;

// Whole file as bytes; throws corvel::OSError (with the operating system's message) when it cannot
// be opened or read.
std::string read_bytes(const fs::path& path);
// Same, but nullopt instead of an error.
std::optional<std::string> try_read_bytes(const fs::path& path);
// Writes bytes to "<path>.tmp<unique>" in the same folder and renames it over path.
// Throws corvel::OSError; on failure the old file is untouched and the temporary file removed.
void write_atomic(const fs::path& path, std::string_view bytes);
// Existence test that never throws (an error counts as absent).
bool exists_noexcept(const fs::path& path) noexcept;

}  // namespace corvel::files
