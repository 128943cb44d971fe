#include "report/report.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "cloud/cloud.h"
#include "logger/logger.h"
#include "root/root.h"
#include "version/version.h"

namespace corvel::report {

namespace {

constexpr int kDeflateLevel = 6;
constexpr std::string_view kNoDescription = "(no description given)";

// Private chat: searched anywhere, any case; "tell" only as a whole word.
const Regex& private_pattern() {
    static const Regex& re =
        *new Regex(R"((private (message|chat)|whisper|says to you|tells you|\btell\b))", Regex::IGNORECASE);
    return re;
}

struct RootOverride {
    std::mutex m;
    std::optional<fs::path> root;
};
RootOverride& root_override() {
    static RootOverride& r = *new RootOverride;
    return r;
}

// Python's OSError text: "[Errno 13] Permission denied: '/path'".
OSError os_error(const std::error_code& ec, const fs::path& path) {
    return OSError(fmt::format("[Errno {}] {}: {}", ec.value(), ec.message(), text::repr(path.string())));
}

std::optional<std::time_t> mtime_of(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
}

std::string name_of(const fs::path& p) { return p.filename().string(); }

// Entries of a folder, sorted by name (code-point order: UTF-8 bytes compare the same way).
std::vector<fs::path> sorted_entries(const fs::path& dir, bool descending) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return name_of(a) < name_of(b); });
    if (descending) std::reverse(out.begin(), out.end());
    return out;
}

// A zip archive being written. Members are read into memory when added, so each source enters with
// the content it has at that moment and a source failing later cannot spoil the archive.
class Archive {
public:
    explicit Archive(const fs::path& target) : target_(target) {
        {
            // Create the target now: one that cannot be created fails before anything is collected.
            errno = 0;
            std::ofstream probe(target, std::ios::out | std::ios::trunc | std::ios::binary);
            if (!probe.is_open()) throw os_error(std::error_code(errno ? errno : EACCES, std::generic_category()), target);
        }
        int err = 0;
        za_ = zip_open(target.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (za_ == nullptr) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            std::string msg = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            throw OSError(fmt::format("cannot open {}: {}", text::repr(target.string()), msg));
        }
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // A failure part-way through still leaves a finished archive of what was added.
    ~Archive() {
        if (za_ != nullptr && zip_close(za_) != 0) zip_discard(za_);
    }

    void add(const std::string& name, std::string_view bytes, std::optional<std::time_t> mtime = std::nullopt) {
        // Empty content gets no buffer: the zip library never frees a zero-length one it was handed.
        void* buf = nullptr;
        if (!bytes.empty()) {
            buf = std::malloc(bytes.size());
            if (buf == nullptr) throw OSError("out of memory");
            std::memcpy(buf, bytes.data(), bytes.size());
        }
        zip_source_t* src = zip_source_buffer(za_, buf, bytes.size(), buf != nullptr ? 1 : 0);
        if (src == nullptr) {
            std::free(buf);
            throw error("cannot add " + name);
        }
        zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
            zip_source_free(src);
            throw error("cannot add " + name);
        }
        auto i = static_cast<zip_uint64_t>(idx);
        if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0) throw error("cannot compress " + name);
        if (mtime) zip_file_set_mtime(za_, i, *mtime, 0);
        names_.push_back(name);
    }

    void add_file(const std::string& name, const fs::path& file) {
        std::string bytes = files::read_bytes(file);
        add(name, bytes, mtime_of(file));
    }

    // A settings file goes out with the user and password part of every address masked.
    void add_settings_file(const std::string& name, const fs::path& file) {
        add(name, cloud::redact_credentials(files::read_bytes(file)), mtime_of(file));
    }

    void close() {
        zip_t* za = za_;
        za_ = nullptr;
        if (zip_close(za) != 0) {
            std::string msg = zip_strerror(za);
            zip_discard(za);
            throw OSError(fmt::format("cannot write {}: {}", text::repr(target_.string()), msg));
        }
    }

    const std::vector<std::string>& names() const { return names_; }

private:
    OSError error(const std::string& what) const { return OSError(fmt::format("{}: {}", what, zip_strerror(za_))); }

    fs::path target_;
    zip_t* za_ = nullptr;
    std::vector<std::string> names_;
};

// Lines that frame a transcript rather than carry an utterance.
constexpr std::string_view kSpeechBanner = "===== everything the game said this session =====";

bool is_footer(const std::string& line) {
    return text::starts_with(line, "----- speech transcript closed ") && text::ends_with(line, " -----");
}

// "HH:MM:SS.mmm  " at the start: the line opens an utterance.
bool is_utterance_start(const std::string& line) {
    if (line.size() < 14) return false;
    static constexpr std::string_view shape = "00:00:00.000  ";
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        if (shape[i] == '0' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    return true;
}

// Where the utterance opened at `first` ends (exclusive): before the next stamped line, the next
// header banner, or the blank line and footer that close the transcript.
size_t utterance_end(const std::vector<std::string>& lines, size_t first) {
    size_t j = first + 1;
    for (; j < lines.size(); ++j) {
        const std::string& l = lines[j];
        if (is_utterance_start(l) || l == kSpeechBanner || is_footer(l)) break;
        if (l.empty() && j + 1 < lines.size() && is_footer(lines[j + 1])) break;
    }
    return j;
}

}  // namespace

fs::path default_path() { return detail::root() / "cache" / "report.zip"; }

fs::path build(std::string_view description, const std::optional<fs::path>& dest) {
    const fs::path root = detail::root();
    const fs::path cache = root / "cache";
    {
        std::error_code ec;
        fs::create_directories(cache, ec);
        if (ec) throw os_error(ec, cache);
    }
    const fs::path target = (dest && !dest->empty()) ? *dest : cache / "report.zip";

    Archive zip(target);
    zip.add("description.txt", description.empty() ? kNoDescription : description);

    quietly("report", "add config.ini", [&] {
        std::error_code ec;
        if (fs::is_regular_file(root / "config.ini", ec)) zip.add_settings_file("config.ini", root / "config.ini");  // none: nothing to add
    });

    try {
        const fs::path profiles = root / "configurations";
        std::error_code ec;
        if (fs::is_directory(profiles, ec)) {
            for (const auto& p : sorted_entries(profiles, false)) {
                const std::string name = name_of(p);
                if (!text::ends_with(name, ".ini")) continue;
                zip.add_settings_file("configurations/" + name, p);
            }
        }
    } catch (const std::exception&) {
        // The first profile that fails ends the profiles; those already added stay.
        quiet_error_here("report", "add the settings profiles");
    }

    for (const char* name : {"client_log.txt", "setup_log.txt", "corvel.log", "corvel.log.1"}) {
        quietly("report", "add a root log", [&] {
            const fs::path p = root / name;
            std::error_code ec;
            if (fs::is_regular_file(p, ec)) zip.add_file(name, p);
        });
    }

    int removed = 0;
    for (const auto& p : detail::latest_logs(root / "logs", 2)) {
        try {
            const std::string name = name_of(p);
            if (text::ends_with(name, ".speech.log")) {
                detail::Stripped s = detail::strip_private(detail::decode_utf8_replace(files::read_bytes(p)));
                zip.add("logs/" + name, s.text);
                removed += s.removed;
            } else {
                zip.add_file("logs/" + name, p);
            }
        } catch (const std::exception&) {
            quiet_error_here("report", "add a session log");
        }
    }

    std::string version = version::BOT_VERSION;
    if (version.empty()) version = "unknown";
    std::vector<std::string> names = zip.names();
    std::sort(names.begin(), names.end());
    const auto logs = std::count_if(names.begin(), names.end(), [](const std::string& n) { return text::starts_with(n, "logs/"); });
    std::string about = fmt::format("version: {}\n", version);
    about += fmt::format("private lines removed from speech logs: {}\n", removed);
    about += fmt::format("session logs included: {}\n", logs);
    if (logs == 0) about += "NO SESSION LOG: no script has run on this install, or the logs folder is empty\n";
    about += "files: " + text::join(names, ", ") + "\n";
    zip.add("about.txt", about);
    zip.close();

    if (removed != 0) {
        logger::log("report", fmt::format("{} private-message line(s) removed before sending — other players' chat "
                                          "is not part of a bug report",
                                          removed));
    }
    return target;
}

CORVEL_HOOK(char_identity_hook, CharIdentity(), [] { return CharIdentity{}; })

SendResult send(std::string_view description) {
    SendResult r;
    fs::path bundle;
    try {
        bundle = build(description);
    } catch (const std::exception& e) {
        r.ok = false;
        r.error = std::string("could not collect the logs: ") + e.what();
        return r;
    }
    std::string char_id;
    try {
        char_id = char_identity_hook()().second.value_or("");
    } catch (const std::exception&) {
        quiet_error_here("report", "read the character id");
        char_id.clear();
    }
    const std::string id = char_id.empty() ? "0" : char_id;
    try {
        if (cloud::token().empty()) cloud::hello(id, "report");
    } catch (const std::exception&) {
        // Only a chance to obtain a token; the upload decides.
    }
    bool ok = false;
    try {
        ok = cloud::send_report(id, description, bundle);
    } catch (const std::exception&) {
        quiet_error_here("report", "upload the report");
        ok = false;
    }
    r.ok = ok;
    r.bundle = bundle.string();
    r.error = ok ? "" : "the server did not accept it";
    return r;
}

namespace detail {

std::vector<fs::path> latest_logs(const fs::path& logs_dir, int n) {
    std::vector<fs::path> out;
    const size_t want = n > 0 ? static_cast<size_t>(n) * 2 : 0;
    std::error_code ec;
    if (want == 0 || !fs::is_directory(logs_dir, ec)) return out;
    try {
        for (const auto& day : sorted_entries(logs_dir, true)) {
            if (!fs::is_directory(day, ec)) continue;
            std::vector<fs::path> files;
            try {
                files = sorted_entries(day, true);
            } catch (const std::exception&) {
                continue;  // an unreadable day folder has nothing to offer
            }
            for (const auto& f : files) {
                if (!text::ends_with(name_of(f), ".log")) continue;
                out.push_back(f);
                if (out.size() >= want) return out;
            }
        }
    } catch (const std::exception&) {
        quiet_error_here("report", "list the session logs");
    }
    return out;
}

std::vector<fs::path> latest_logs(int n) { return latest_logs(root() / "logs", n); }

std::vector<std::string> splitlines(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t brk = 0;  // length of the line break at i
        if (c == '\n' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E) {
            brk = 1;
        } else if (c == '\r') {
            brk = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
            brk = 2;
        } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            brk = 3;
        }
        if (brk == 0) {
            ++i;
            continue;
        }
        out.emplace_back(s.substr(start, i - start));
        i += brk;
        start = i;
    }
    if (start < s.size()) out.emplace_back(s.substr(start));
    return out;
}

Stripped strip_private(std::string_view text) {
    const std::vector<std::string> lines = splitlines(text);
    const Regex& re = private_pattern();
    Stripped out;
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    size_t i = 0;
    while (i < lines.size()) {
        const size_t end = is_utterance_start(lines[i]) ? utterance_end(lines, i) : i + 1;
        // The whole utterance is judged as one text: a private message whose name and words sit on
        // different lines (or whose marker phrase is broken across them) goes as a whole.
        std::string probe = lines[i];
        for (size_t j = i + 1; j < end; ++j) probe.append(" ").append(lines[j]);
        if (re.search(probe)) {
            out.removed += static_cast<int>(end - i);
        } else {
            for (size_t j = i; j < end; ++j) kept.push_back(lines[j]);
        }
        i = end;
    }
    for (size_t j = 0; j < kept.size(); ++j) {
        if (j) out.text.push_back('\n');
        out.text.append(kept[j]);
    }
    return out;
}

std::string decode_utf8_replace(std::string_view b) { return text::decode_utf8_replace(b); }

fs::path root() {
    RootOverride& r = root_override();
    {
        std::lock_guard g(r.m);
        if (r.root) return *r.root;
    }
    return root::bot_root();
}

void set_root_for_tests(const std::optional<fs::path>& root) {
    RootOverride& r = root_override();
    std::lock_guard g(r.m);
    r.root = root;
}

}  // namespace detail

CORVEL_STATE_RESETS("report", nullptr, [] { detail::set_root_for_tests(std::nullopt); })

}  // namespace corvel::report
