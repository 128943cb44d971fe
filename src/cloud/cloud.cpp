// The problem-report upload: one multipart POST with the bearer token, one attempt, and the user
// told the outcome either way. The archive is never deleted here.
#include <fmt/format.h>

#include <filesystem>

#include "base/files.h"
#include "cloud/client.h"
#include "cloud/digest.h"
#include "cloud/transport.h"
#include "cloud/upload.h"
#include "logger/logger.h"
#include "version/version.h"

namespace corvel::cloud {

namespace fs = std::filesystem;

namespace {

constexpr double kReportTimeout = 120.0;

bool upload(std::string_view char_id, std::string_view description, const fs::path& bundle) {
    if (!enabled()) return false;
    const std::string tok = token();
    if (tok.empty()) return false;
    const std::string version = *version::BOT_VERSION ? version::BOT_VERSION : "unknown";
    const std::string boundary = new_boundary();
    const std::string archive = files::read_bytes(bundle);  // unreadable: the caller's failure, before any request
    const std::string name = bundle.filename().string();
    Request r;
    r.method = "POST";
    r.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                 {"Authorization", "Bearer " + tok},
                 {"User-Agent", USER_AGENT}};
    r.body = report_body(boundary, {char_id, description, version, name, archive});
    r.timeout = kReportTimeout;
    r.total_limit = kReportTimeout;
    r.max_body = JSON_BODY_CAP;
    try {
        r.url = service_url("/v1/report");
        parse_answer(perform(r).body);
    } catch (const std::exception&) {
        std::error_code ec;
        const fs::path shown = fs::absolute(bundle, ec);
        logger::log("cloud",
                    "could not send the report (" + current_failure_kind() + "). It is saved at " +
                        (ec ? bundle : shown).string() + " \u2014 you can send it by hand.",
                    {.also_speak = true, .speak_text = "Could not send the report."});
        return false;
    }
    std::error_code ec;
    const auto size = fs::file_size(bundle, ec);
    logger::log("cloud",
                fmt::format("problem report sent ({} KB). The developer has your log and your settings.",
                            (ec ? archive.size() : size) / 1024),
                {.also_speak = true, .speak_text = "Report sent."});
    return true;
}

}  // namespace

std::string new_boundary() { return "----corvel" + random_hex(8); }

std::string report_body(std::string_view boundary, const ReportParts& parts) {
    std::string file_name(parts.file_name);
    for (char& c : file_name)
        if (c == '"' || c == '\r' || c == '\n') c = '_';
    std::string b;
    b.reserve(parts.archive.size() + 512);
    auto field = [&](std::string_view name, std::string_view value) {
        b.append("--").append(boundary).append("\r\n");
        b.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n");
        b.append("\r\n");
        b.append(value).append("\r\n");
    };
    field("char_id", parts.char_id);
    field("description", parts.description);
    field("version", parts.version);
    b.append("--").append(boundary).append("\r\n");
    b.append("Content-Disposition: form-data; name=\"bundle\"; filename=\"").append(file_name).append("\"\r\n");
    b.append("Content-Type: application/zip\r\n");
    b.append("\r\n");
    b.append(parts.archive);
    b.append("\r\n--").append(boundary).append("--\r\n");
    return b;
}

CORVEL_HOOK(send_report_hook, bool(std::string_view, std::string_view, const std::filesystem::path&), upload)

bool send_report(std::string_view char_id, std::string_view description, const std::filesystem::path& bundle) {
    return send_report_hook()(char_id, description, bundle);
}

}  // namespace corvel::cloud
