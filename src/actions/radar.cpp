#include "actions/radar.h"

#include <memory>
#include <optional>

#include "shared_state/errands.h"
#include "base/clock.h"
#include "base/text.h"
#include "speech/speech.h"

namespace corvel::actions {

namespace {

const std::shared_ptr<const Regex>& mode_reply() {
    static const auto& re = *new std::shared_ptr<const Regex>(speech::compile("^(all|own side|enemies|NPCs)$"));
    return re;
}

// One "v" and the mode the game names within the window, lower-cased; none on silence.
std::optional<std::string> mode_query(double window) {
    auto m = speech::query("v", mode_reply(), window);
    if (!m) return std::nullopt;
    return text::lower(m->string());
}

bool has(std::string_view lowered, std::string_view word) { return text::contains(lowered, word); }

// Press until the mode holding `want` is heard; a silent press is followed by a quiet look at the
// newest line, which must hold `want` and not `spoil` (a line naming both proves nothing).
bool cycle_to_mode(std::string_view want, std::string_view spoil, long long max_cycles) {
    for (long long cycle = 0; cycle < max_cycles; ++cycle) {
        if (shared_state::errand_ends_here()) return false;  // a trip's V would go into the respawn menu
        if (auto reply = mode_query(RADAR_LISTEN)) {
            if (has(*reply, want)) return true;
            continue;  // another mode: press again at once
        }
        clock::sleep(RADAR_QUIET_RECHECK);
        const std::string last = text::lower(speech::last_spoken());
        if (has(last, want) && !has(last, spoil)) return true;
    }
    return false;
}

}  // namespace

bool is_other_mode_line(std::string_view line) {
    const std::string low = text::lower(line);
    return has(low, "enemies") || has(low, "own side") || text::strip(low) == "all";
}

bool npcs_recently_heard(const std::vector<std::string>& texts) {
    if (texts.empty() || !has(text::lower(texts.back()), "npcs")) return false;
    for (std::size_t back = 2; back <= 3 && back <= texts.size(); ++back)
        if (is_other_mode_line(texts[texts.size() - back])) return false;
    return true;
}

bool ensure_enemies_mode(long long max_cycles) { return cycle_to_mode("enemies", "npcs", max_cycles); }

bool enable_npcs_mode(bool force) {
    if (!force) {
        try {
            std::vector<std::string> texts;
            for (auto& u : speech::utterances_since(clock::monotonic() - NPCS_RECENT_WINDOW))
                texts.push_back(std::move(u.text));
            if (npcs_recently_heard(texts)) return true;
        } catch (const std::exception&) {  // the shortcut is only a saving: on any doubt, press
        }
    }
    return cycle_to_mode("npcs", "enemies", NPCS_MODE_PRESSES);
}

bool enable_enemy_mode() {
    if (has(text::lower(speech::last_spoken()), "enemies")) return true;
    for (int cycle = 0; cycle < ENEMY_MODE_PRESSES; ++cycle) {
        if (auto reply = mode_query(ENEMY_MODE_LISTEN); reply && has(*reply, "enemies")) return true;
        if (has(text::lower(speech::last_spoken()), "enemies")) return true;
    }
    return false;
}

}  // namespace corvel::actions
