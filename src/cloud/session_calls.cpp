// The calls made under the saved account session: any admin route, the file upload, download and
// listing. The session identifies who asks; the service decides what that account may see.
#include <fstream>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "cloud/account.h"
#include "cloud/upload.h"

namespace corvel::cloud {

namespace fs = std::filesystem;

namespace {

ojson call_failure(const std::string& error) {
    ojson out = ojson::object();
    out["error"] = error;
    return out;
}

// The request and its answer, or the failure record with the service's or the offline sentence.
template <class Call>
ojson session_call(Call&& call) {
    try {
        return call();
    } catch (const Failure& f) {
        if (f.failure_kind() == FailureKind::http_status) return call_failure(http_detail(f));
        return call_failure(offline_text(f.kind_name()));
    } catch (const std::exception&) {
        return call_failure(offline_text(current_failure_kind()));
    }
}

// No temporary file: the destination is the caller's, written in place.
void write_download(const fs::path& dest, const std::string& body) {
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (out) out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (out) out.close();
    if (!out) throw OSError("cannot write " + dest.string());
}

}  // namespace

ojson admin(std::string_view path, const std::optional<ojson>& payload) {
    const std::string session = detail::session_value();
    if (session.empty()) return call_failure("not signed in");
    return session_call([&] {
        Request r;
        r.url = service_url(path);  // the session goes to the service's own host, whatever the route says
        r.headers = {{"X-Session", session}, {"Content-Type", "application/json"}, {"User-Agent", USER_AGENT}};
        if (payload) {
            r.method = "POST";
            r.body = json_line(*payload);
        }
        r.timeout = ACCOUNT_TIMEOUT;
        r.total_limit = ACCOUNT_TIMEOUT;
        r.max_body = JSON_BODY_CAP;
        return parse_answer(perform(r).body);
    });
}

ojson admin_post(std::string_view path, const ojson& payload) { return admin(path, payload); }

ojson upload_file(const fs::path& path) {
    const std::string session = detail::session_value();
    if (session.empty()) return call_failure("not signed in");
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return call_failure("that file does not exist");
    const std::string boundary = new_boundary();
    const std::string bytes = files::read_bytes(path);  // unreadable: the caller's failure, before any request
    Request r;
    r.method = "POST";
    r.url = service_url("/v1/files/upload");
    r.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"User-Agent", USER_AGENT}};
    r.body = upload_body(boundary, session, path.filename().string(), bytes);
    r.timeout = FILE_TIMEOUT;
    r.total_limit = FILE_TIMEOUT;
    r.max_body = JSON_BODY_CAP;
    return session_call([&] { return parse_answer(perform(r).body); });
}

ojson download_file(std::int64_t file_id, const fs::path& dest) {
    const std::string session = detail::session_value();
    if (session.empty()) return call_failure("not signed in");
    Request r;
    r.url = service_url("/v1/files/download?file_id=" + std::to_string(file_id));
    r.headers = {{"X-Session", session}, {"User-Agent", USER_AGENT}};
    r.timeout = FILE_TIMEOUT;
    r.total_limit = FILE_TIMEOUT;
    return session_call([&] {
        const std::string body = perform(r).body;
        write_download(dest, body);
        ojson out = ojson::object();
        out["ok"] = true;
        out["bytes"] = body.size();
        out["path"] = dest.string();
        return out;
    });
}

ojson my_files() {
    const std::string session = detail::session_value();
    if (session.empty()) return ojson{{"files", ojson::array()}};
    return admin_post("/v1/files/mine", ojson{{"session", session}});
}

std::string form_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string upload_body(std::string_view boundary, std::string_view session, std::string_view file_name,
                        std::string_view bytes) {
    std::string b;
    b.reserve(bytes.size() + 256);
    b.append("--").append(boundary).append("\r\n");
    b.append("Content-Disposition: form-data; name=\"session\"\r\n\r\n");
    b.append(session).append("\r\n");
    b.append("--").append(boundary).append("\r\n");
    b.append("Content-Disposition: form-data; name=\"upload\"; filename=\"")
        .append(form_file_name(file_name))
        .append("\"\r\n");
    b.append("Content-Type: application/octet-stream\r\n\r\n");
    b.append(bytes);
    b.append("\r\n--").append(boundary).append("--\r\n");
    return b;
}

}  // namespace corvel::cloud
