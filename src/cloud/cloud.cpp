#include "cloud/cloud.h"

namespace corvel::cloud {

std::string token() { return {}; }

HelloAnswer hello(std::string_view /*char_id*/, std::string_view /*script_name*/) {
    // Without a check-in client there is no cached answer either: unreachable.
    return HelloAnswer{.reachable = false};
}

CORVEL_HOOK(send_report_hook, bool(std::string_view, std::string_view, const std::filesystem::path&),
            [](std::string_view, std::string_view, const std::filesystem::path&) {
                if (token().empty()) return false;
                // A token comes only from a check-in, and the upload arrives together with it.
                return false;
            })

bool send_report(std::string_view char_id, std::string_view description, const std::filesystem::path& bundle) {
    return send_report_hook()(char_id, description, bundle);
}

}  // namespace corvel::cloud
