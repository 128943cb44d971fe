#pragma once
// File helpers. Learned and rewritten files are always replaced atomically: written to a temporary
// file in the same folder, flushed to disk, then renamed over the old one (and the folder flushed).
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::files {

namespace fs = std::filesystem;

// std::fopen with the path's own characters: UTF-16 on Windows, so no name is squeezed through the
// ANSI code page. nullptr with errno set, as fopen.
std::FILE* open_file(const fs::path& path, const char* mode);
// Whole file as bytes; throws corvel::OSError (with the operating system's message) when it cannot
// be opened or read.
std::string read_bytes(const fs::path& path);
// Same, but nullopt instead of an error.
std::optional<std::string> try_read_bytes(const fs::path& path);
// Writes bytes to "<path>.tmp.<pid>.<n>" in the same folder, flushes it to disk, gives it the owner
// and mode of the file it replaces and renames it over path. Temporary files of that naming that a
// killed write left in the folder are removed first (their writer gone, or a minute old).
// With a mode (POSIX permission bits, such as 0600 for a credential) the temporary file is made with
// that mode from its first byte and the result has it, whatever the replaced file had.
// Throws corvel::OSError; on failure the old file is untouched and the temporary file removed.
void write_atomic(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
// Removes the temporary files of write_atomic in `folder` that a killed write left behind (their
// writer gone, or a minute old); a write in flight in a live process is never touched. What a start
// calls for the folders of its own files, which may not be written again for a long while.
void remove_stale_temporaries(const fs::path& folder) noexcept;
// Existence test that never throws (an error counts as absent).
bool exists_noexcept(const fs::path& path) noexcept;
// Moves a file that failed to load out of the way of its rewrite, so the part that was never read
// survives for a person to look at. Every earlier copy is kept: the first goes to "<path>.broken",
// later ones to "<path>.broken.2", "<path>.broken.3", ... Returns the name it was given. Throws
// corvel::OSError when it cannot be moved (the file is then where it was).
fs::path keep_broken(const fs::path& path);

namespace detail {
// The flush of one open file or folder to stable storage (fsync, FlushFileBuffers on Windows; 0 on
// success, else -1 with errno set). Tests replace it to watch when write_atomic flushes, or to make a flush fail.
Hook<int(int fd)>& sync_hook();
}  // namespace detail

}  // namespace corvel::files
