#include "cloud/transport.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/interrupt.h"
#include "base/text.h"
#include "config/config.h"

namespace corvel::cloud {

namespace {

std::string kind_text(FailureKind kind, long status) {
    switch (kind) {
        case FailureKind::not_https: return "not https";
        case FailureKind::bad_address: return "bad address";
        case FailureKind::name_lookup: return "name lookup";
        case FailureKind::refused: return "refused";
        case FailureKind::connect: return "connection failed";
        case FailureKind::timeout: return "timeout";
        case FailureKind::tls: return "TLS";
        case FailureKind::http_status: return "HTTP " + std::to_string(status);
        case FailureKind::malformed: return "malformed answer";
        case FailureKind::bad_archive: return "bad archive";
        case FailureKind::refused_member: return "refused member";
        case FailureKind::deadline: return "deadline passed";
    }
    return "unknown";
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    bool too_large = false;
    size_t max_body = MAX_BODY;
    double timeout = 8.0;
    double started = 0.0;
    double total_limit = 0.0;
    bool past_deadline = false;
    const std::function<void(std::string_view)>* sink = nullptr;
    int sink_status = -1;  // -1: not yet known; 1: the answer is 2xx and goes to the sink
    std::exception_ptr sink_error;
    double last_activity = 0.0;
    curl_off_t last_moved = -1;
    bool connected = false;
    bool stalled = false;
    std::exception_ptr interrupted;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->sink != nullptr) {
        if (t->sink_status < 0) {
            long code = 0;
            curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
            t->sink_status = code >= 200 && code <= 299 ? 1 : 0;
        }
        if (t->sink_status == 1) {
            try {
                (*t->sink)(std::string_view(data, n));
            } catch (...) {
                t->sink_error = std::current_exception();
                return 0;
            }
            return n;
        }
    }
    if (n > t->max_body || t->body.size() > t->max_body - n) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->body.append(data, n);
    return n;
}

// Called often while data moves and about once a second while it does not: the stall watch (each
// wait for data is bounded, not the whole request) and the host's interrupt check.
int on_progress(void* user, curl_off_t, curl_off_t dl_now, curl_off_t, curl_off_t ul_now) {
    auto* t = static_cast<Transfer*>(user);
    const double now = steady_seconds();
    if (!t->connected) {
        curl_off_t app_connect = 0;
        if (curl_easy_getinfo(t->handle, CURLINFO_APPCONNECT_TIME_T, &app_connect) == CURLE_OK && app_connect > 0) {
            t->connected = true;  // the connection phase has its own time-out; the waits count from here
            t->last_activity = now;
        }
    }
    if (t->total_limit > 0 && now - t->started > t->total_limit) {
        // A server that sent nothing at all is silent (a time-out); one that dripped is past the deadline.
        if (dl_now > 0)
            t->past_deadline = true;
        else
            t->stalled = true;
        return 1;
    }
    const curl_off_t moved = dl_now + ul_now;
    if (moved != t->last_moved) {
        t->last_moved = moved;
        t->last_activity = now;
    } else if (t->connected && now - t->last_activity > t->timeout) {
        t->stalled = true;
        return 1;
    }
    try {
        interrupt::check();
    } catch (...) {
        t->interrupted = std::current_exception();
        return 1;
    }
    return 0;
}

struct HandleDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The system's folder of trusted certificates, which stays in use when a CA file is added.
std::string system_ca_folder() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info != nullptr && info->capath != nullptr && *info->capath) return info->capath;
    if (info != nullptr && info->cainfo != nullptr && *info->cainfo)
        return std::filesystem::path(info->cainfo).parent_path().string();
    return "/etc/ssl/certs";
}

FailureKind kind_of(CURLcode rc, long os_errno) {
    switch (rc) {
        case CURLE_URL_MALFORMAT: return FailureKind::bad_address;
        case CURLE_UNSUPPORTED_PROTOCOL: return FailureKind::not_https;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return FailureKind::name_lookup;
        case CURLE_COULDNT_CONNECT: return os_errno == ECONNREFUSED ? FailureKind::refused : FailureKind::connect;
        case CURLE_OPERATION_TIMEDOUT: return FailureKind::timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED: return FailureKind::tls;
        default: return FailureKind::connect;
    }
}

}  // namespace

Failure::Failure(FailureKind kind, const std::string& detail, long status, std::string answer_body)
    : Error("OSError", kind_text(kind, status) + (detail.empty() ? "" : ": " + detail)),
      kind_(kind),
      status_(status),
      answer_body_(std::move(answer_body)) {}

std::string Failure::kind_name() const { return kind_text(kind_, status_); }

std::string current_failure_kind() {
    try {
        throw;
    } catch (const Failure& f) {
        return f.kind_name();
    } catch (...) {
        return describe_current().kind;
    }
}

void require_https(std::string_view url) {
    const std::string scheme = text::lower(url.substr(0, 8));
    if (scheme != "https://" || url.size() <= 8)
        throw Failure(FailureKind::not_https, "the web service is reached over https only, not " + std::string(url));
}

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Each part named, "" for an absent one; nullopt when the address does not parse.
std::optional<std::vector<std::string>> origin_parts(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    const std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::vector<std::string> parts;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_HOST, CURLUPART_PORT}) {
        char* value = nullptr;
        const CURLUcode rc = curl_url_get(u.get(), part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
        parts.emplace_back(rc == CURLUE_OK && value != nullptr ? value : "");
        curl_free(value);
    }
    return parts;
}

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
    const auto pa = origin_parts(a);
    const auto pb = origin_parts(b);
    return pa && pb && *pa == *pb;
}

Response perform(const Request& request) {
    require_https(request.url);
    global_init();
    std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    if (!handle) throw Failure(FailureKind::connect, "no transfer handle");
    CURL* h = handle.get();

    Transfer t;
    t.handle = h;
    t.timeout = request.timeout > 0 && std::isfinite(request.timeout) ? request.timeout : 8.0;
    t.last_activity = steady_seconds();
    t.started = t.last_activity;
    t.total_limit = request.total_limit > 0 && std::isfinite(request.total_limit) ? request.total_limit : 0.0;
    if (request.sink) t.sink = &request.sink;
    t.max_body = request.max_body > 0 && request.max_body < MAX_BODY ? request.max_body : MAX_BODY;

    curl_slist* raw = nullptr;
    for (const auto& [name, value] : request.headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
    raw = curl_slist_append(raw, "Expect:");  // the whole body goes at once, no 100-continue round trip
    std::unique_ptr<curl_slist, ListDeleter> headers(raw);

    char error_text[CURL_ERROR_SIZE] = {0};
    const std::string ca_file = config::get("cloud_ca_file", "");
    const std::string pin = config::get("cloud_pin", "");
    const std::string ca_folder = system_ca_folder();
    const double connect_s = t.total_limit > 0 ? std::min(t.timeout, t.total_limit) : t.timeout;
    const long connect_ms = std::max(1L, static_cast<long>(std::ceil(connect_s * 1000.0)));

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
        // Adds trust only: the extra file joins the system's folder, which stays in use.
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, ca_folder.c_str());
    }
    if (!pin.empty()) curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    // An announced length beyond the cap is refused before any of the body is read.
    if (!request.sink) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_body));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    if (t.interrupted) std::rethrow_exception(t.interrupted);
    if (t.sink_error) std::rethrow_exception(t.sink_error);
    if (rc != CURLE_OK) {
        if (t.past_deadline)
            throw Failure(FailureKind::deadline, "not done within " + text::repr_float(t.total_limit) + " s");
        if (t.stalled) throw Failure(FailureKind::timeout, "no data for " + text::repr_float(t.timeout) + " s");
        if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) throw Failure(FailureKind::malformed, "the answer is larger than any the service sends");
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        throw Failure(kind_of(rc, os_errno), error_text[0] ? error_text : curl_easy_strerror(rc));
    }
    Response r;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    if (r.status < 200 || r.status > 299) throw Failure(FailureKind::http_status, {}, r.status, std::move(t.body));
    r.body = std::move(t.body);
    return r;
}

}  // namespace corvel::cloud
