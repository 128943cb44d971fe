#include "cloud/client.h"

#include <chrono>
#include <mutex>

#include "base/json_read.h"
#include "base/files.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "cloud/transport.h"
#include "config/config.h"
#include "logger/logger.h"
#include "root/root.h"
#include "version/version.h"

namespace corvel::cloud {

namespace {

struct ClientState {
    std::mutex lock;  // the token pair; no request and no file access while it is held
    std::string token;
    double token_until = 0.0;
};
ClientState& client_state() {
    static ClientState& s = *new ClientState;  // never destroyed: the map-sync thread may still read it at exit
    return s;
}

std::string text_field(const ojson& record, const char* name) {
    auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// How much of the server's texts reaches a log line and the user's ears.
constexpr size_t kMessageShown = 400;
constexpr size_t kVersionShown = 40;

std::string build_version() {
    const std::string v = version::BOT_VERSION;
    return v.empty() ? "unknown" : v;
}

}  // namespace

CORVEL_HOOK(wall_clock_hook, double(), [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
})

std::string base() {
    std::string b = config::get("cloud_url", "");
    if (b.empty()) b = DEFAULT_BASE;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b;
}

std::string service_url(std::string_view path) {
    const std::string b = base();
    if (path.empty() || path.front() != '/')
        throw Failure(FailureKind::bad_address, "a route of the service begins with \"/\"");
    std::string url = b + std::string(path);
    if (!same_origin(b, url)) throw Failure(FailureKind::bad_address, "the route leaves the service's address");
    return url;
}

std::string redact_credentials(std::string_view text) {
    static const Regex kUserPart(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#@\s]*@)");
    return kUserPart.sub("\\1***@", text);
}

bool enabled() { return config::get_bool("cloud_enabled", true); }

std::filesystem::path cache_path() {
    const auto folder = root::bot_root() / "cache";
    std::filesystem::create_directories(folder);
    return folder / CACHE_NAME;
}

std::string json_text(const ojson& value) { return value.dump(-1, ' ', true, ojson::error_handler_t::replace); }

std::string json_line(const ojson& value) {
    if (value.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += json_text(ojson(key));
            out += ": ";
            out += json_line(item);
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ", ";
            out += json_line(value[i]);
        }
        return out + "]";
    }
    return json_text(value);
}

ojson parse_answer(std::string_view body) {
    try {
        return json_read::parse<ojson>(text::decode_utf8_replace(body));
    } catch (const nlohmann::json::exception&) {
        throw Failure(FailureKind::malformed, "the answer is not JSON");
    }
}

ojson post_json(std::string_view path, const ojson& payload, double timeout) {
    Request r;
    r.method = "POST";
    r.url = service_url(path);
    r.headers = {{"Content-Type", "application/json"}, {"User-Agent", USER_AGENT}};
    r.body = json_text(payload);
    r.timeout = timeout;
    r.total_limit = timeout;
    r.max_body = JSON_BODY_CAP;
    return parse_answer(perform(r).body);
}

std::string get_bytes(std::string_view path, double timeout, size_t max_body) {
    Request r;
    r.url = service_url(path);
    r.headers = {{"User-Agent", USER_AGENT}};
    const std::string tok = detail::stored_token();
    if (!tok.empty()) r.headers.emplace_back("Authorization", "Bearer " + tok);
    r.timeout = timeout;
    r.total_limit = timeout;
    r.max_body = max_body;
    return perform(r).body;
}

ojson get_json(std::string_view path, double timeout, size_t max_body) {
    return parse_answer(get_bytes(path, timeout, max_body));
}

std::string token() {
    const double now = wall_clock_hook()();
    std::lock_guard g(client_state().lock);
    return now < client_state().token_until ? client_state().token : std::string();
}

namespace detail {

void keep_token(const ojson& answer) {
    const std::string tok = text_field(answer, "token");
    if (tok.empty()) return;  // an earlier token stays valid until its own expiry
    const double until = wall_clock_hook()() + TOKEN_LIFETIME;
    std::lock_guard g(client_state().lock);
    client_state().token = tok;
    client_state().token_until = until;
}

std::string stored_token() {
    std::lock_guard g(client_state().lock);
    return client_state().token;
}

std::string cache_text(const ojson& answer) {
    ojson copy = answer;
    if (copy.is_object()) copy.erase("token");
    return json_text(copy);
}

ojson fallback_record(const std::optional<std::string>& cache_file_text) {
    ojson cached = ojson::object();
    if (cache_file_text) {
        try {
            ojson parsed = json_read::parse<ojson>(text::decode_utf8_replace(*cache_file_text));
            if (parsed.is_object()) cached = std::move(parsed);
        } catch (const nlohmann::json::exception&) {
            // a damaged cache is an empty one
        }
    }
    cached.erase("token");  // nothing on disk turns back into a credential
    cached["reachable"] = false;
    return cached;
}

std::string shown_text(std::string_view text, size_t most) {
    const size_t length = text::cp_length(text::decode_utf8_replace(text));
    std::string out = text::bare_name(length > most ? text::cp_slice(text::decode_utf8_replace(text), 0,
                                                                      static_cast<long>(most))
                                                    : std::string(text));
    if (length > most) out += "\u2026";
    return out;
}

HelloAnswer answer_of(const ojson& record) {
    HelloAnswer a;
    auto reach = record.find("reachable");
    a.reachable = reach != record.end() && reach->is_boolean() && reach->get<bool>();
    a.token = text_field(record, "token");
    a.message = text_field(record, "message");
    a.latest_version = text_field(record, "latest_version");
    a.update_sha256 = text_field(record, "update_sha256");
    a.update_notes = text_field(record, "update_notes");
    auto notes = record.find("update_notes_i18n");
    a.update_notes_i18n = notes != record.end() && notes->is_object() ? json_text(*notes) : "{}";
    a.json = json_text(record);
    return a;
}

}  // namespace detail

HelloAnswer hello(std::string_view char_id, std::string_view script_name) {
    if (!enabled()) {
        HelloAnswer off;
        off.json = "{\"reachable\":false,\"message\":\"\"}";
        return off;
    }
    ojson request = ojson::object();
    request["char_id"] = std::string(char_id);
    request["version"] = build_version();
    request["script"] = std::string(script_name);
    try {
        ojson out = post_json("/v1/hello", request, TIMEOUT);
        if (!out.is_object()) throw Failure(FailureKind::malformed, "the check-in answer is not an object");
        out["reachable"] = true;
        detail::keep_token(out);
        try {
            files::write_atomic(cache_path(), detail::cache_text(out));
        } catch (const std::exception&) {
            // The cache only serves a later failed check-in; this one goes on with the live answer.
        }
        HelloAnswer answer = detail::answer_of(out);
        if (!answer.message.empty()) {
            const std::string said = detail::shown_text(answer.message, kMessageShown);
            logger::log("cloud", said, {.also_speak = true, .speak_text = said});
        }
        std::string line = "checked in as " + std::string(char_id);
        if (!answer.latest_version.empty())
            line += ", latest build " + detail::shown_text(answer.latest_version, kVersionShown);
        logger::log("cloud", line);
        return answer;
    } catch (const std::exception&) {
        const std::string kind = current_failure_kind();
        std::optional<std::string> cached;
        try {
            cached = files::try_read_bytes(cache_path());
        } catch (const std::exception&) {
            // no cache folder: the fallback is the empty record
        }
        logger::log("cloud", "could not reach " + redact_credentials(base()) + " (" + kind +
                                 ") \u2014 carrying on with what it last said. Farming is never blocked by this "
                                 "server being down.");
        return detail::answer_of(detail::fallback_record(cached));
    }
}

namespace {
// The service's token is the process's while it lasts; a fresh process holds none.
void forget_token() {
    ClientState& s = client_state();
    std::lock_guard g(s.lock);
    s.token.clear();
    s.token_until = 0.0;
}
}  // namespace

CORVEL_STATE_RESETS("cloud", nullptr, forget_token)

}  // namespace corvel::cloud
