#include "speech/chat_marks.h"

#include "base/regex.h"

namespace corvel::speech {

bool starts_with_speaker(std::string_view text) {
    static const Regex& speaker = *new Regex(
        R"((?:\[[^\]]*\]\s*)*(?:[^\s:\[\]]+:|.*?\b(?:says|said|shouts|whispers|tells you)\s*:))", Regex::IGNORECASE);
    return speaker.match(text).has_value();
}

bool said_by_player(std::string_view line, std::size_t pos) {
    return starts_with_speaker(line.substr(0, std::min(pos, line.size())));
}

}  // namespace corvel::speech
