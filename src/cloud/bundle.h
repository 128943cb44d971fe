#pragma once
// The map bundle: a gzip-compressed tar read through libarchive, of which only needed map files
// whose bytes match the manifest's SHA-256 are written, each through "<name>.part" and a rename.
// The archive's modes, owners and links are never applied: only plain files of our own are made.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace corvel::cloud {

struct BundleResult {
    int written = 0;
    int passed_over = 0;  // members that are no needed map file with its listed digest
};

// `wanted`: member name -> the manifest's SHA-256. A member named absolutely or with a ".." part
// ("/" and "\" both separate) is passed over. A link leading out of dest, a device, a pipe or a
// socket refuses the whole archive (Failure refused_member); an unreadable archive is
// Failure bad_archive. Files written before such a failure stay.
BundleResult extract_bundle(std::string_view gzip_tar, const std::filesystem::path& dest,
                            const std::map<std::string, std::string, std::less<>>& wanted);

// Writes bytes to "<local>.part" beside local, then renames it over local (the folder made first).
void write_through_part(const std::filesystem::path& local, std::string_view bytes);

// A "/"-separated UTF-8 name as a path.
std::filesystem::path utf8_path(std::string_view name);

}  // namespace corvel::cloud
