#pragma once
// The bot's web-service client, as far as the problem report needs it: the bearer token of the last
// check-in, the check-in itself and the report upload.
//
// No check-in exists yet, so there is never a token: hello() answers unreachable without asking
// anybody, and send_report() refuses at once. Nothing here fails with an error.
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace corvel::cloud
