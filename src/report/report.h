#pragma once
// The problem report: one zip archive with what a diagnosis needs (the user's description, the
// settings, the logs around the system, the rotating log, the newest session logs and transcripts),
// uploaded through the web-service client. Other players' private messages never leave the machine:
// every transcript utterance that carries private chat is removed before it is stored.
//
//   auto r = report::send("it stopped after the second restock");
//   if (!r.ok) tell_user(r.error, r.bundle);   // the archive stays in cache/report.zip either way
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hook.h"

namespace corvel::report {

namespace fs = std::filesystem;

// Who is logged in, as (name, id), each none when unknown; send() uses the id. Session life installs
// its agent reader when it loads. Fallback: (none, none), nothing below session life can tell.
using CharIdentity = std::pair<std::optional<std::string>, std::optional<std::string>>;
Hook<CharIdentity()>& char_identity_hook();

// <root>/cache/report.zip
fs::path default_path();

// Writes the archive (deflate, level 6, replacing any old one) to dest when given and non-empty, else
// to the default path, and returns that path. Throws corvel::OSError when the "cache" folder or the
// target cannot be created or the archive cannot be finished; unreadable sources are left out silently.
fs::path build(std::string_view description, const std::optional<fs::path>& dest = std::nullopt);

struct SendResult {
    bool ok = false;                    // the server took the report
    std::optional<std::string> bundle;  // the archive's path; absent when it could not be built
    std::string error;                  // "" on success
};

// Builds the archive at its default path, checks in when no token is held, uploads. Never throws.
SendResult send(std::string_view description);

namespace detail {

// The newest session files under <logs_dir>, newest first, at most 2 * n: day folders in descending
// name order, in each the "*.log" entries in descending name order.
std::vector<fs::path> latest_logs(const fs::path& logs_dir, int n = 2);
std::vector<fs::path> latest_logs(int n = 2);

struct Stripped {
    std::string text;  // kept lines joined by "\n", no final line end
    int removed = 0;   // lines removed
};
// Removes every transcript utterance in which the private-chat pattern matches. An utterance is a
// time-stamped line together with the lines that follow it up to the next stamped line (an utterance
// with inner line breaks), so a private message cannot leave its continuation lines behind.
Stripped strip_private(std::string_view text);

// Python's str.splitlines() on UTF-8 text.
std::vector<std::string> splitlines(std::string_view text);
// UTF-8 decoding that puts U+FFFD in place of invalid bytes, as Python's errors="replace" does.
std::string decode_utf8_replace(std::string_view bytes);

// The root folder the report reads; tests point it elsewhere.
fs::path root();
void set_root_for_tests(const std::optional<fs::path>& root);

}  // namespace detail

}  // namespace corvel::report
