#include "speech/filter.h"

#include <optional>
#include <string>

#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"

namespace corvel::speech {

const std::vector<std::shared_ptr<const Regex>>& pollution_patterns() {
    static const auto& list = *new std::vector<std::shared_ptr<const Regex>>{
        // two whole numbers: an HP or MP reply, a regeneration ping
        std::make_shared<const Regex>(R"(^\s*\d+\s*;\s*\d+\s*$)"),
        // a whole number, then two fields of digits and points
        std::make_shared<const Regex>(R"(^\s*\d+\s*;\s*[\d.]+\s*;\s*[\d.]+\s*$)"),
        // a whole number, then one such field
        std::make_shared<const Regex>(R"(^\s*\d+\s*;\s*[\d.]+\s*$)"),
        // a whole number alone
        std::make_shared<const Regex>(R"(^\s*\d+\s*$)"),
        // a buff or debuff timer
        std::make_shared<const Regex>(R"(^\s*(?:de)?buff\s*\d*\s*;\s*\d+\s*;\s*\d+\s*$)", Regex::IGNORECASE),
        // the tail of the spoken position line: x, y, z and the map name
        std::make_shared<const Regex>(R"(;\s*\d+\s*;\s*\d+\s*;\s*[^;]+\s*$)"),
        // a distance
        std::make_shared<const Regex>(R"(\d+\s*Yard\b)", Regex::IGNORECASE),
    };
    return list;
}

bool is_pollution(std::string_view text) {
    try {
        if (text::strip(text).empty()) return true;
        for (const auto& re : pollution_patterns())
            if (re->search(text)) return true;
    } catch (const std::exception&) {
        // an engine failure is no reason to hide a line from a menu walk
        quiet_error_here("speech", "test a line for pollution");
    }
    return false;
}

bool set_muted(bool muted) {
    try {
        const std::optional<std::string> reply = agentlink::call("mute", {muted ? "1" : "0"}, MUTE_TIMEOUT);
        if (!reply || reply->empty()) return false;
        logger::log("speech", std::string("game speech ") + (muted ? "muted" : "audible") +
                                  " — the bot still hears everything");
        return true;
    } catch (const std::exception&) {
        try {
            logger::log("speech", "could not change muting: " + describe_current().printable);
        } catch (const std::exception&) {
            // the logger itself failed: there is nowhere left to say so
        }
        return false;
    }
}

bool is_muted() {
    try {
        const std::string stats = agentlink::speech_stats().value_or("");
        return text::contains(text::lower(stats), "muted=true");
    } catch (const std::exception&) {
        quiet_error_here("speech", "read the mute state");
        return false;
    }
}

void apply_mute_setting() {
    quietly("speech", "apply the mute setting", [] {
        if (config::get_bool("mute_game_speech", false)) set_muted(true);
    });
}

}  // namespace corvel::speech
