#include "cloud/cloud.h"

namespace corvel::cloud {

std::string token() { return {}; }

HelloAnswer hello(std::string_view /*char_id*/, std::string_view /*script_name*/) {
    // Without a check-in client there is no cached answer either: unreachable.
    return HelloAnswer{.reachable = false};
}

bool send_report(std::string_view /*char_id*/, std::string_view /*description*/,
                 const std::filesystem::path& /*bundle*/) {
    if (token().empty()) return false;
    // A token comes only from a check-in, and the upload arrives together with it.
    return false;
}

}  // namespace corvel::cloud
