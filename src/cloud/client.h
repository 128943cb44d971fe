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
// <root>/cache/cloud_hello.json; makes the cache folder (with its parents) on every call.
std::filesystem::path cache_path();

// POST payload as JSON to base + path (no Authorization); the answer parsed as JSON.
ojson post_json(std::string_view path, const ojson& payload, double timeout = TIMEOUT);
// GET base + path, with the bearer token whenever one is held (whatever its age).
ojson get_json(std::string_view path, double timeout = TIMEOUT);
std::string get_bytes(std::string_view path, double timeout = TIMEOUT);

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
// The typed view of a record.
HelloAnswer answer_of(const ojson& record);
}  // namespace detail

}  // namespace corvel::cloud
