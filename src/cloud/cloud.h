#pragma once
// The bot's web-service client: the check-in with its cached fallback and the bearer token it
// leaves, the map-data sync and the problem-report upload. One rule runs through all of it: a
// server that is slow, erroring or gone never blocks or fails a run. Every public operation here
// turns such a server into a usable answer (the cached check-in, false, a pair of zero counts).
//
// Settings read (afresh on every call):
//   cloud_url      the service's base address; https only (anything else fails before connecting)
//   cloud_enabled  the switch of the calls a run makes by itself (default on)
//   cloud_ca_file  a PEM file of extra certificate authorities to trust besides the system's own
//   cloud_pin      "sha256//<base64>" (several joined by ";"): the service's public key must match
// Peer certificates and host names are always verified; nothing here turns that off.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/hook.h"

namespace corvel::cloud {

// A check-in answer: the fields this system reads, typed, and the whole record as the server sent
// it (with `reachable` added) as JSON text. A field of another type than expected reads as empty.
struct HelloAnswer {
    bool reachable = false;           // true only for the server's answer to this very call
    std::string token;                // bearer token for later calls (never cached on disk)
    std::string message;              // a sentence for the user
    std::string latest_version;       // newest build offered, "" when none
    std::string update_sha256;        // SHA-256 of the offered build archive
    std::string update_notes;         // release notes of the offer
    std::string update_notes_i18n = "{}";  // notes in further languages, a JSON object's text
    std::string json = "{\"reachable\":false}";  // the whole record, as JSON text
};

// The bearer token while the wall clock is strictly before its expiry, else "".
std::string token();

// Checks in with the character id and script name; keeps a live answer's token for token(). Never
// fails: an unreachable service gives the cached answer (or an empty one) with reachable false.
HelloAnswer hello(std::string_view char_id, std::string_view script_name = {});

// Uploads a problem-report archive; false at once (no request) when the service is disabled or no
// token is held. An archive that cannot be read fails to the caller before any request.
bool send_report(std::string_view char_id, std::string_view description, const std::filesystem::path& bundle);
// send_report answers through this hook (tests of its callers record the upload here); its
// fallback is the upload.
Hook<bool(std::string_view char_id, std::string_view description, const std::filesystem::path& bundle)>&
send_report_hook();

// The text with the user and password part of every address in it ("https://u:p@host" ->
// "https://***@host") masked: what a log line or a report shows of a setting that may carry them.
std::string redact_credentials(std::string_view text);

// Whether the web service is switched on (the setting cloud_enabled, default true).
bool enabled();

// Brings the map files under dest in line with the service's manifest within the time budget;
// (fetched, skipped). Writes only map data (under "wall/", of the map-data file types), never
// deletes anything. A manifest of the wrong shape, a folder that cannot be made or a local file
// that cannot be read fails to the caller.
std::pair<int, int> sync_maps(const std::filesystem::path& dest, double budget_s = 60.0);

}  // namespace corvel::cloud
