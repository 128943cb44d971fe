#pragma once
// The layer every web-service call shares: the base address, the two JSON request routines, the
// token pair and the check-in's cache. Internal to the module (and its tests and binding).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/hook.h"
#include "cloud/cloud.h"
#include "cloud/transport.h"

namespace corvel::cloud {

using ojson = nlohmann::ordered_json;

// Used when `cloud_url` is absent or empty. A name that never resolves: a deployment names its
// service in config.ini.
inline constexpr const char* DEFAULT_BASE = "https://corvel-cloud.invalid";
inline constexpr double TIMEOUT = 8.0;
inline constexpr const char* CACHE_NAME = "cloud_hello.json";
inline constexpr double TOKEN_LIFETIME = 4800.0;
inline constexpr const char* USER_AGENT = "corvel-cloud";

// `cloud_url`, or the default when absent or empty, without any trailing "/".
std::string base();
// base() + path for a route of the service. The route must begin with "/" and the joined address
// must name the base's own scheme, user part, host and port: a route such as "@other:443/x" would
// send the request, and the credentials it carries, elsewhere. Failure(bad_address) otherwise.
std::string service_url(std::string_view path);
// <root>/cache/cloud_hello.json; makes the cache folder (with its parents) on every call.
std::filesystem::path cache_path();

// POST payload as JSON to base + path (no Authorization); the answer parsed as JSON. The time-out
// bounds each wait and the whole request alike: a server that drips its answer is cut there.
ojson post_json(std::string_view path, const ojson& payload, double timeout = TIMEOUT);
// GET base + path, with the bearer token whenever one is held (whatever its age); time-out as above,
// and an answer larger than max_body refused before it is held.
ojson get_json(std::string_view path, double timeout = TIMEOUT, size_t max_body = JSON_BODY_CAP);
std::string get_bytes(std::string_view path, double timeout = TIMEOUT, size_t max_body = MAX_BODY);

// The body decoded as UTF-8 (invalid bytes as U+FFFD) and parsed; Failure(malformed) when not JSON.
ojson parse_answer(std::string_view body);
// JSON text as the module writes it: compact, ASCII only.
std::string json_text(const ojson& value);
// JSON text on one line with ", " and ": " between items and every character outside ASCII as a \u
// escape (a pair of them beyond the BMP): the form of the files other programs read (the account
// session, the update marker) and of the admin calls' bodies.
std::string json_line(const ojson& value);

// The wall clock, seconds since the epoch: the token's lifetime runs on it. Tests install their own.
Hook<double()>& wall_clock_hook();

namespace detail {
// Keeps the answer's token, when it carries a non-empty one, for TOKEN_LIFETIME from now.
void keep_token(const ojson& answer);
// The token whatever its age ("" when none was ever kept): what a GET sends.
std::string stored_token();
// The cache file's text for a live answer: the answer without `token`.
std::string cache_text(const ojson& answer);
// The fallback record: the cache's content when it is a JSON object, else an empty record; never a
// token; `reachable` false.
ojson fallback_record(const std::optional<std::string>& cache_file_text);
// A text of the server as a log line and speech show it: control characters escaped (a line
// break or an escape sequence can neither split the line nor colour it), cut to `most` characters
// with an ellipsis.
std::string shown_text(std::string_view text, size_t most);
// The typed view of a record.
HelloAnswer answer_of(const ojson& record);
}  // namespace detail

}  // namespace corvel::cloud
