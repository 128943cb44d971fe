#pragma once
// The operating system's side of the learned-file rule (files.cpp): files_posix.cpp, files_windows.cpp.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace corvel::files::os {

namespace fs = std::filesystem;

long process_id();
// Whether the process that named a temporary file may still be writing it (a guess where the system
// gives no cheap answer: then only the file's age decides).
bool process_alive(long pid);
// Whether the file belongs to the user this process runs as (POSIX owners; elsewhere always).
bool made_by_this_user(const fs::path& path);
// The temporary file, created new. With a mode (POSIX bits) it never exists with wider permissions.
std::FILE* open_temporary(const fs::path& temp, std::optional<unsigned> mode);
// The replacing file takes the owner and mode of the file it replaces, where it may.
void keep_owner_and_mode(std::FILE* f, const fs::path& temp, const fs::path& path);
// Puts temp in the place of path in one step, the old file replaced; the move itself on disk when it
// returns, where the system can say so.
void replace(const fs::path& temp, const fs::path& path, std::error_code& ec);
// Makes a rename in the folder durable, where the system needs that. Best effort.
void sync_folder(const fs::path& folder) noexcept;

}  // namespace corvel::files::os
