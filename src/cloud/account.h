#pragma once
// The desktop client's calls of the web service: the account (sign-up, sign-in with the session it
// leaves on disk, the password, sign-out) and the calls made under that session (any admin route,
// file upload, download and listing). They run on the caller's thread, ignore `cloud_enabled` and
// never send the bearer token. A failure of the service or the network never throws: it comes back
// as a record whose `error` is a sentence the account page shows unchanged. Passwords travel only in
// request bodies over TLS; nothing here stores or logs them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/client.h"
#include "cloud/transport.h"

namespace corvel::cloud {

inline constexpr const char* SESSION_NAME = "session.json";
inline constexpr double ACCOUNT_TIMEOUT = 20.0;
inline constexpr double LOGOUT_TIMEOUT = 10.0;
inline constexpr double FILE_TIMEOUT = 120.0;

// <root>/cache/session.json; makes the cache folder (with its parents) first.
std::filesystem::path session_path();
// The saved session record; {} when the file is missing, unreadable or no JSON object.
ojson saved_session();
// Writes the record as the whole session file (owner-only); every failure is ignored.
void save_session(const ojson& data);
// Deletes the session file; a missing file and every other failure are ignored.
void forget_session();

// The service's sentence in an error answer: its `detail`, else "the server said <status>".
std::string http_detail(const Failure& failure);
// The sentence for a failure that is no answer of the service; `kind` is its short kind only.
std::string offline_text(std::string_view kind);

// Account calls: the service's answer record, or {"ok": false, "error": ...}.
ojson register_account(std::string_view email, std::string_view password, std::string_view label = {},
                       std::string_view contact = {});
// A non-empty `session` in the answer is saved with the answer's `email` and `label`.
ojson login(std::string_view email, std::string_view password);
ojson change_password(std::string_view current, std::string_view new_password);
// Tells the service (the answer and any failure ignored), then deletes the session file in any case.
void logout();

// Calls under the session; signed out they make no request and give {"error": "not signed in"}.
// The failure record here has `error` only. A GET without a body when there is no payload.
ojson admin(std::string_view path, const std::optional<ojson>& payload = std::nullopt);
ojson admin_post(std::string_view path, const ojson& payload);
// A regular file as a form upload with the session as a field. A file that exists but cannot be
// read fails to the caller before any request.
ojson upload_file(const std::filesystem::path& path);
// The answer's bytes written straight to dest: {"ok": true, "bytes": n, "path": dest}. An error
// answer writes nothing.
ojson download_file(std::int64_t file_id, const std::filesystem::path& dest);
// The account's files; signed out {"files": []} without a request.
ojson my_files();

namespace detail {
// The session file's writing and reading, on any path (tests use their own).
void write_session_file(const std::filesystem::path& path, const ojson& data);
ojson read_session_file(const std::filesystem::path& path);
// The saved session's `session` text; "" when signed out.
std::string session_value();
}  // namespace detail

}  // namespace corvel::cloud
