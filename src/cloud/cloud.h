#pragma once
// The bot's web-service client, as far as the problem report and the run start need it: the bearer
// token of the last check-in, the check-in itself, the report upload, the switch and the map sync.
//
// No check-in exists yet, so there is never a token: hello() answers unreachable without asking
// anybody, and send_report() refuses at once. The switch and the map sync are stand-ins
// (cloud/standin.cpp) until the client is built. Nothing here fails with an error.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/hook.h"

namespace corvel::cloud {

// A check-in answer. reachable is false when the service could not be asked.
struct HelloAnswer {
    bool reachable = false;
};

// The bearer token while it is within its lifetime, else "".
std::string token();

// Checks in with the character id and script name; keeps a successful answer's token for token().
HelloAnswer hello(std::string_view char_id, std::string_view script_name = {});

// Uploads a problem-report archive; false at once (no request) when the service is disabled or no
// token is held.
bool send_report(std::string_view char_id, std::string_view description, const std::filesystem::path& bundle);
// send_report answers through this hook (tests record the upload here); its fallback is the upload.
Hook<bool(std::string_view char_id, std::string_view description, const std::filesystem::path& bundle)>&
send_report_hook();

// Whether the web service is switched on (the setting cloud_enabled).
bool enabled();

// Brings the map files under dest in line with the service's manifest within the time budget;
// (fetched, skipped). Never deletes anything, never raises.
std::pair<int, int> sync_maps(const std::filesystem::path& dest, double budget_s = 60.0);

}  // namespace corvel::cloud
