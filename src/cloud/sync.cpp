// The map-data sync: the manifest, a counting pass, one bundle for a fresh install and a per-file
// pass within the time budget. Only map data is written; no manifest name reaches the file system
// unchecked.
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "cloud/bundle.h"
#include "cloud/client.h"
#include "cloud/digest.h"
#include "cloud/paths.h"
#include "cloud/transport.h"
#include "logger/logger.h"

namespace corvel::cloud {

namespace fs = std::filesystem;

namespace {

constexpr double kManifestTimeout = 20.0;
constexpr double kBundleTimeout = 180.0;
constexpr double kFileTimeout = 30.0;
constexpr size_t kBulkThreshold = 30;
// The largest answers the sync takes: a manifest of some thousand entries, a map bundle of a few MB,
// one map file.
constexpr size_t kManifestCap = size_t{8} << 20;
constexpr size_t kBundleCap = size_t{256} << 20;
constexpr size_t kFileCap = size_t{64} << 20;

struct Entry {
    std::string path;
    std::optional<std::string> sha256;
};

std::vector<Entry> entries_of(const ojson& manifest) {
    if (!manifest.is_object()) throw ValueError("the map manifest is not an object");
    std::vector<Entry> out;
    auto files = manifest.find("files");
    if (files == manifest.end()) return out;
    if (!files->is_array()) throw ValueError("the map manifest's files are not a list");
    for (const auto& item : *files) {
        if (!item.is_object()) throw ValueError("a map manifest entry is not an object");
        Entry e;
        auto path = item.find("path");
        if (path != item.end()) {
            if (!path->is_string()) throw ValueError("a map manifest path is not text");
            e.path = path->get<std::string>();
        }
        auto sha = item.find("sha256");
        if (sha != item.end() && sha->is_string()) e.sha256 = sha->get<std::string>();
        out.push_back(std::move(e));
    }
    return out;
}

// A regular file whose bytes hash to exactly the listed digest. A file that exists but cannot be
// read throws.
bool current(const fs::path& local, const Entry& e) {
    if (!fs::is_regular_file(local)) return false;
    const std::string bytes = files::read_bytes(local);
    return e.sha256 && sha256_hex(bytes) == *e.sha256;
}

// Whether the system can look the name up at all: a name it refuses (a part too long for the file
// system, say) is no map file of ours, whatever the manifest says.
bool name_usable(const fs::path& local) {
    constexpr size_t kLongestPart = 255;  // the longest file name Windows and Linux file systems take
    for (const auto& part : local)
        if (part.native().size() > kLongestPart) return false;
    std::error_code ec;
    (void)fs::symlink_status(local, ec);
    return !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The names passed over for one reason, said in one line with the first of them.
struct PassedOver {
    size_t count = 0;
    std::string first;
    void add(const std::string& name) {
        if (count++ == 0) first = text::bare_name(name.size() > 120 ? name.substr(0, 120) + "..." : name);
    }
};

}  // namespace

std::pair<int, int> sync_maps(const fs::path& dest, double budget_s) {
    if (!enabled() || token().empty()) return {0, 0};
    const double t0 = clock::monotonic();
    int fetched = 0;
    int skipped = 0;

    ojson manifest;
    try {
        manifest = get_json("/v1/maps/manifest", kManifestTimeout, kManifestCap);
    } catch (const std::exception&) {
        logger::log("cloud", "map manifest unavailable (" + current_failure_kind() +
                                 ") \u2014 using the maps already on disk");
        return {0, 0};
    }
    const std::vector<Entry> all = entries_of(manifest);
    fs::create_directories(dest);

    // Only map data is ever written: a name that would leave the folder is passed over without a
    // word, anything else that is not map data (a farm script, say) with one line.
    std::vector<const Entry*> entries;
    std::vector<std::string> not_map_data;
    for (const auto& e : all) {
        if (!safe_relative(e.path)) continue;
        if (!is_map_data(e.path)) {
            not_map_data.push_back(e.path);
            continue;
        }
        entries.push_back(&e);
    }
    if (!not_map_data.empty())
        logger::log("cloud", fmt::format("map sync passed over {} listed file(s) that are not map data under wall/ "
                                         "(first: {})",
                                         not_map_data.size(), text::bare_name(not_map_data.front())));

    PassedOver bad_names;
    {
        std::vector<const Entry*> usable;
        for (const Entry* e : entries) {
            if (name_usable(dest / utf8_path(e->path)))
                usable.push_back(e);
            else
                bad_names.add(e->path);
        }
        entries.swap(usable);
    }
    if (bad_names.count > 0)
        logger::log("cloud", fmt::format("map sync passed over {} listed file(s) whose name this computer cannot use "
                                         "(first: {})",
                                         bad_names.count, bad_names.first));

    std::map<std::string, std::string, std::less<>> needed;  // name -> digest, for the bundle
    size_t needed_count = 0;
    for (const Entry* e : entries) {
        if (current(dest / utf8_path(e->path), *e)) continue;
        ++needed_count;
        if (e->sha256) needed[e->path] = *e->sha256;
    }

    if (needed_count > kBulkThreshold) {
        try {
            const std::string bundle = get_bytes("/v1/maps/bundle", kBundleTimeout, kBundleCap);
            const BundleResult r = extract_bundle(bundle, dest, needed);
            if (r.passed_over > 0)
                logger::log("cloud", fmt::format("map bundle: passed over {} member(s) that are not a needed map file "
                                                 "with its listed SHA-256",
                                                 r.passed_over));
            // The count is what was written: a member that did not match its digest was not.
            if (static_cast<size_t>(r.written) == needed_count)
                logger::log("cloud", fmt::format("map data: fetched all {} missing file(s) in one archive ({} KB)",
                                                 needed_count, bundle.size() / 1024));
            else
                logger::log("cloud", fmt::format("map data: fetched {} of {} missing file(s) in one archive ({} KB); "
                                                 "the next sync fetches the rest",
                                                 r.written, needed_count, bundle.size() / 1024));
            return {r.written, 0};
        } catch (const std::exception&) {
            logger::log("cloud", "bulk map fetch failed (" + current_failure_kind() +
                                     ") \u2014 falling back to one file at a time");
        }
    }

    PassedOver mismatched;
    for (const Entry* e : entries) {
        if (clock::monotonic() - t0 > budget_s) {
            logger::log("cloud", fmt::format("map sync stopped at the {:.0f}s budget \u2014 {} updated, the rest stay "
                                             "as they are",
                                             budget_s, fetched));
            break;
        }
        const fs::path local = dest / utf8_path(e->path);
        try {
            if (current(local, *e)) {
                ++skipped;
                continue;
            }
            const std::string bytes = get_bytes("/v1/maps/file?path=" + percent_encode(e->path), kFileTimeout, kFileCap);
            // Only bytes that hash to the manifest's digest replace a file: a wrong answer of the file
            // route (or a file listed without a digest) leaves the one on disk as it is.
            if (!e->sha256 || sha256_hex(bytes) != text::lower(*e->sha256)) {
                mismatched.add(e->path);
                continue;
            }
            write_through_part(local, bytes);
            ++fetched;
        } catch (const std::exception&) {
            // The file keeps its old content and the next one is tried; the trace is for debugging only.
            logger::log_every("cloud", "map file " + text::bare_name(e->path) + " not updated (" + current_failure_kind() + ")",
                              "cloud.map_file", 60.0, logger::TRACE);
        }
    }
    if (mismatched.count > 0)
        logger::log("cloud", fmt::format("map sync kept {} file(s) as they are: the server's bytes did not match the "
                                         "manifest's SHA-256 (first: {})",
                                         mismatched.count, mismatched.first));
    if (fetched != 0)
        logger::log("cloud", fmt::format("map data: {} file(s) updated from the server, {} already current", fetched,
                                         skipped));
    return {fetched, skipped};
}

}  // namespace corvel::cloud
