#pragma once
// Updates: a newer build offered by the check-in, downloaded, verified and staged for the launcher.
//
// The updater only ever stages: it never extracts, installs or runs anything, and writes nothing
// outside the "updates" folder. A build is staged only after its SHA-256 matched the check-in's
// offer (over the verified, pinned connection) and every zip member passed its CRC-32; the marker
// "PENDING.json" is written after the archive has its final name, so a marker never names a build
// that is not complete. What lies in the folder is the updater's whole state.
//
// Settings read:
//   auto_update          whether the updater does anything (default on)
//   update_deadline_sec  the longest a start waits for one staging, 600 s by default: a slow but
//                        steady download is cut there and the run starts on the build it has
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/cloud.h"

namespace corvel::updater {

inline constexpr const char* PENDING_NAME = "PENDING.json";
inline constexpr double READ_TIMEOUT = 120.0;          // per connection attempt and per wait for data
inline constexpr double DEFAULT_DEADLINE = 600.0;      // the whole staging
inline constexpr size_t CHUNK = size_t{1} << 20;       // the body is hashed and written in these
// No build inflates to more than this; an archive that does is refused as a bomb, not staged.
inline constexpr std::uint64_t MAX_INFLATED = std::uint64_t{2} << 30;

// <root>/updates, made (with its parents) when missing.
std::filesystem::path staging_dir();
// The setting auto_update, true when absent.
bool enabled();
// The running build's version; "" when it cannot be read.
std::string current_version();
// Whether version `latest` is newer than `have`: dotted parts compared as numbers (a part of other
// characters than ASCII digits as -1, the longer list greater when one is a prefix of the other);
// "different means newer" when a part is too large to compare.
bool newer(std::string_view latest, std::string_view have);

// Given the check-in answer, stages a newer verified build in the "updates" folder; true when one is
// waiting. A failure of the download or its checks is logged and gives false; a failure before the
// download starts (the staging folder cannot be made) reaches the caller.
bool check_and_stage(const cloud::HelloAnswer& hello);

// The marker record of the staged build that waits, when the marker and the archive it names are
// both regular files; nullopt otherwise (every failure included).
std::optional<nlohmann::ordered_json> pending();

namespace detail {
// An offer field as text: missing, null, false, zero and empty values give "", a text itself, any
// other value its text form.
std::string offer_text(const nlohmann::ordered_json& record, const char* name);
// The steady clock in seconds: what the staging's deadline is counted on.
double steady_now();

// What the check of a downloaded archive found wrong with it.
struct ArchiveFault {
    std::string member;      // the member's name, safe to show in a log line
    bool leads_out = false;  // a name outside the install (absolute, a drive, a ".." part), not damaged bytes
};
// The first member whose name leads out of the install (every name is looked at before any byte is
// inflated) or whose bytes do not read back with their CRC-32; nullopt when every one is sound. A
// file that is no zip archive is Failure(bad_archive); more than max_inflated bytes inflated is
// Failure(bad_archive) and a pass still running at `deadline` (steady_now's clock)
// Failure(deadline): the check never outlasts the staging.
std::optional<ArchiveFault> first_bad_member(const std::filesystem::path& archive, double deadline,
                                             std::uint64_t max_inflated = MAX_INFLATED);
// Whether an offered version may name files in the staging folder: no "/", "\", ":" and no control
// character.
bool plain_file_name(std::string_view version);
}  // namespace detail

}  // namespace corvel::updater
