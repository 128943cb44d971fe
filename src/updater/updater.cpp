// The update offer of the check-in, downloaded, proved intact and staged for the launcher.
#include "updater/updater.h"

#include <zip.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "cloud/account.h"
#include "cloud/client.h"
#include "cloud/digest.h"
#include "cloud/paths.h"
#include "cloud/transport.h"
#include "config/config.h"
#include "logger/logger.h"
#include "root/root.h"
#include "version/version.h"

namespace corvel::updater {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kUserAgent = "corvel-update";

// One dotted part: its number, or none for a part that is not all ASCII digits (which counts -1).
struct VersionPart {
    bool number = false;
    std::uint64_t value = 0;
};

// nullopt when a part of digits is too large to compare.
std::optional<std::vector<VersionPart>> version_parts(std::string_view v) {
    std::vector<VersionPart> parts;
    size_t start = 0;
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v[i] != '.') continue;
        const std::string_view p = v.substr(start, i - start);
        start = i + 1;
        VersionPart part;
        if (!p.empty() && p.find_first_not_of("0123456789") == std::string_view::npos) {
            const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), part.value);
            if (ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
            part.number = true;
        }
        parts.push_back(part);
    }
    return parts;
}

// -1 when a < b, 0 when equal, 1 when greater (a part that is no number below every number).
int compare_part(const VersionPart& a, const VersionPart& b) {
    if (a.number != b.number) return a.number ? 1 : -1;
    if (!a.number || a.value == b.value) return 0;
    return a.value < b.value ? -1 : 1;
}

// "%Y-%m-%d %H:%M:%S" in local time.
std::string local_time_text() {
    const clock::LocalTime t = clock::local_time(clock::wall_time());
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}


double staging_deadline() {
    const double s = config::get_float("update_deadline_sec", DEFAULT_DEADLINE);
    return std::isfinite(s) && s > 0 ? s : DEFAULT_DEADLINE;
}

void log_update(const std::string& line, const char* spoken = nullptr) {
    if (spoken != nullptr)
        logger::log("update", line, {.also_speak = true, .speak_text = std::string(spoken)});
    else
        logger::log("update", line);
}

struct ZipDiscarder {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// Whether a member's name would land outside the folder the launcher extracts the build into: an
// absolute name, a drive, or a ".." part ("/" and "\" both separate parts).
bool member_leads_out(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
    if (name.find(':') != std::string_view::npos) return true;
    return cloud::has_dotdot_part(name);
}

// The download file is removed on every way out that did not stage it (an interrupt included).
struct PartFileGuard {
    fs::path path;
    bool keep = false;
    ~PartFileGuard() {
        if (keep) return;
        std::error_code ec;
        fs::remove(path, ec);
    }
};

}  // namespace

fs::path staging_dir() {
    const fs::path dir = root::bot_root() / "updates";
    fs::create_directories(dir);
    return dir;
}

bool enabled() { return config::get_bool("auto_update", true); }

std::string current_version() { return version::BOT_VERSION; }

bool newer(std::string_view latest, std::string_view have) {
    if (latest.empty() || latest == have) return false;
    const auto a = version_parts(latest);
    const auto b = version_parts(have);
    if (!a || !b) return true;  // too large to compare: the texts differ, so it counts as newer
    for (size_t i = 0; i < a->size() && i < b->size(); ++i) {
        const int c = compare_part((*a)[i], (*b)[i]);
        if (c != 0) return c > 0;
    }
    return a->size() > b->size();
}

namespace detail {

double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string offer_text(const ojson& record, const char* name) {
    if (!record.is_object()) return {};
    auto it = record.find(name);
    if (it == record.end()) return {};
    const ojson& v = *it;
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "";
    if (v.is_number_integer()) return v == 0 ? std::string() : v.dump();
    if (v.is_number_float()) return v.get<double>() == 0.0 ? std::string() : text::repr_float(v.get<double>());
    if (v.empty()) return {};
    return cloud::json_line(v);
}

std::optional<ArchiveFault> first_bad_member(const fs::path& archive, double deadline, std::uint64_t max_inflated) {
    int err = 0;
    std::unique_ptr<zip_t, ZipDiscarder> za(zip_open(archive.string().c_str(), ZIP_RDONLY, &err));
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw cloud::Failure(cloud::FailureKind::bad_archive, why);
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    // Names first: no byte is inflated of an archive that would write outside the install.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw_name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string name = raw_name != nullptr ? raw_name : "#" + std::to_string(i);
        if (member_leads_out(name)) return ArchiveFault{text::bare_name(name), true};
    }
    std::vector<char> buffer(size_t{1} << 16);
    std::uint64_t inflated = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw_name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string name = raw_name != nullptr ? raw_name : "#" + std::to_string(i);
        zip_file_t* f = zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (f == nullptr) return ArchiveFault{text::bare_name(name)};
        bool good = true;
        for (;;) {
            const zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
            if (n < 0) {
                good = false;  // a CRC-32 that does not match, or bytes that do not inflate
                break;
            }
            if (n == 0) break;
            inflated += static_cast<std::uint64_t>(n);
            if (inflated > max_inflated || steady_now() > deadline) {
                zip_fclose(f);
                if (inflated > max_inflated)
                    throw cloud::Failure(cloud::FailureKind::bad_archive, "it inflates to more than any build");
                throw cloud::Failure(cloud::FailureKind::deadline, "the staging ran past its deadline");
            }
        }
        if (zip_fclose(f) != 0) good = false;
        if (!good) return ArchiveFault{text::bare_name(name)};
    }
    return std::nullopt;
}

bool plain_file_name(std::string_view version) {
    for (unsigned char c : version)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace detail

namespace {

// Download files a killed process left: no download of ours outlives its deadline, so one not
// written for longer than that has no writer.
void remove_stale_downloads() {
    std::error_code ec;
    const fs::path dir = root::bot_root() / "updates";
    if (!fs::is_directory(dir, ec)) return;
    const auto now = fs::file_time_type::clock::now();
    const auto oldest = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::duration<double>(staging_deadline() + 60.0));
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!text::ends_with(p.filename().string(), ".zip.part")) continue;
        std::error_code e;
        if (!fs::is_regular_file(fs::symlink_status(p, e)) || e) continue;
        const auto written = fs::last_write_time(p, e);
        if (!e && now - written > oldest) fs::remove(p, e);
    }
}

}  // namespace

bool check_and_stage(const cloud::HelloAnswer& hello) {
    try {
        remove_stale_downloads();
    } catch (const std::exception&) {
        // only tidying: the staging goes on
    }
    if (!enabled()) return false;
    const ojson record = json_read::parse<ojson>(hello.json);
    if (!record.is_object()) throw TypeError("the check-in answer is not a record");
    const std::string latest = detail::offer_text(record, "latest_version");
    const std::string want = detail::offer_text(record, "update_sha256");
    const std::string have = current_version();
    if (!newer(latest, have)) return false;
    // The version names files in the staging folder, and nothing else.
    if (!detail::plain_file_name(latest)) return false;
    if (want.empty()) {
        log_update("a newer build (" + latest +
                   ") is offered but the server gave no checksum for it \u2014 not downloading something that "
                   "cannot be verified");
        return false;
    }
    const std::string tok = cloud::token();
    std::string sess;
    try {
        sess = cloud::detail::session_value();
    } catch (const std::exception&) {
        // an unreadable session is no session
    }
    if (tok.empty() && sess.empty()) {
        log_update("cannot download the update: not signed in on this computer, and the bot has not checked in either");
        return false;
    }
    const fs::path dir = staging_dir();
    const fs::path archive = dir / (latest + ".zip");
    PartFileGuard part{dir / (latest + ".zip.part")};
    log_update("downloading build " + latest + " (you have " + have + ")", "Downloading an update.");
    const double deadline = detail::steady_now() + staging_deadline();

    try {
        cloud::Request r;
        r.url = cloud::service_url("/v1/update/package?version=" + cloud::percent_encode(latest));
        r.headers = {{"User-Agent", kUserAgent}};
        if (!tok.empty()) r.headers.emplace_back("Authorization", "Bearer " + tok);
        if (!sess.empty()) r.headers.emplace_back("X-Session", sess);
        r.timeout = READ_TIMEOUT;
        r.total_limit = deadline - detail::steady_now();
        if (r.total_limit <= 0)  // a limit of zero would mean none
            throw cloud::Failure(cloud::FailureKind::deadline, "the staging ran past its deadline");

        std::ofstream out(part.path, std::ios::binary | std::ios::trunc);
        if (!out) throw OSError("cannot write " + part.path.string());
        cloud::Sha256 sha;
        std::uint64_t count = 0;
        std::string held;  // what has come in since the last whole chunk
        auto take = [&](std::string_view chunk) {
            sha.update(chunk);
            count += chunk.size();
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out) throw OSError("cannot write " + part.path.string());
        };
        r.sink = [&](std::string_view data) {
            held.append(data);
            size_t at = 0;
            for (; held.size() - at >= CHUNK; at += CHUNK) take(std::string_view(held).substr(at, CHUNK));
            if (at) held.erase(0, at);
        };
        cloud::perform(r);
        if (!held.empty()) take(held);
        out.close();
        if (!out) throw OSError("cannot write " + part.path.string());

        const std::string got = sha.hex_digest();
        if (got != want) {  // exact: an offer in capitals does not match
            std::error_code ec;
            fs::remove(part.path, ec);
            log_update(
                "the downloaded build did not match the server's checksum \u2014 throwing it away rather than "
                "installing something damaged. Will try again next start.");
            return false;
        }
        if (detail::steady_now() > deadline)
            throw cloud::Failure(cloud::FailureKind::deadline, "the staging ran past its deadline");
        if (const auto bad = detail::first_bad_member(part.path, deadline)) {
            std::error_code ec;
            fs::remove(part.path, ec);
            if (bad->leads_out)
                log_update("the downloaded build names a file outside the install (" + bad->member +
                           ") \u2014 discarded");
            else
                log_update("the downloaded build is a damaged archive (" + bad->member + ") \u2014 discarded");
            return false;
        }
        fs::rename(part.path, archive);
        part.keep = true;  // it has its final name now

        ojson marker = ojson::object();
        marker["version"] = latest;
        marker["sha256"] = got;
        marker["zip"] = latest + ".zip";
        auto notes = record.find("update_notes");
        marker["notes"] = notes != record.end() ? *notes : ojson("");
        auto notes_i18n = record.find("update_notes_i18n");
        marker["notes_i18n"] = notes_i18n != record.end() ? *notes_i18n : ojson::object();
        marker["staged_at"] = local_time_text();
        files::write_atomic(dir / PENDING_NAME, cloud::json_line(marker));

        log_update(fmt::format("build {} downloaded and verified ({} KB). It will be installed the next time you "
                               "start the bot.",
                               latest, count / 1024),
                   "Update ready. It installs next time you start.");
        return true;
    } catch (const std::exception&) {
        const std::string kind = cloud::current_failure_kind();
        std::error_code ec;
        fs::remove(part.path, ec);
        log_update("could not download the update (" + kind + ") \u2014 carrying on with the build you have");
        return false;
    }
}

std::optional<ojson> pending() {
    try {
        const fs::path dir = staging_dir();
        std::error_code ec;
        if (!fs::is_regular_file(dir / PENDING_NAME, ec)) return std::nullopt;
        ojson marker = json_read::parse<ojson>(files::read_bytes(dir / PENDING_NAME));
        if (!marker.is_object()) return std::nullopt;
        auto zip = marker.find("zip");
        if (zip == marker.end() || !zip->is_string() || zip->get<std::string>().empty()) return std::nullopt;
        if (!fs::is_regular_file(dir / zip->get<std::string>(), ec)) return std::nullopt;
        return marker;
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable, no JSON, no staging folder: nothing waits
    }
}

}  // namespace corvel::updater
