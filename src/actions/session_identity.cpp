#include "actions/session_identity.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "actions/actions.h"
#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speech/chat_marks.h"
#include "speech/dispatch.h"

namespace corvel::actions {

namespace {

const Regex& charinfo_pattern() {
    static const Regex& p = *new Regex(CHARINFO_PATTERN);  // no flags: the digits and separators decide
    return p;
}

// The panel's opening line as the panel speaks it: name, comma, id, semicolon at the start.
const Regex& summary_shape() {
    static const Regex& p = *new Regex(R"(^[^;]+,\d+;)");
    return p;
}

// What one heard line says of the panel: its identity, and whether it is the panel's opening line.
// Another player's chat ("Bob says: Ann,12;") is neither, however it is shaped.
struct PanelEvidence {
    std::optional<CharNameId> who;
    bool summary = false;
};

PanelEvidence read_panel_line(std::string_view line) {
    PanelEvidence e;
    if (auto m = charinfo_pattern().search(line); m && !speech::said_by_player(line, m->byte_span(2).first))
        e.who = CharNameId{text::strip(m->group(1)), m->group(2)};
    if (auto m = summary_shape().search(line); m && !speech::said_by_player(line, m->byte_span(0).second))
        e.summary = true;
    return e;
}

template <class Lines, class TextOf>
std::optional<CharNameId> first_charinfo(const Lines& lines, TextOf text_of, bool& panel_spoke) {
    for (const auto& line : lines) {
        const PanelEvidence e = read_panel_line(text_of(line));
        panel_spoke = panel_spoke || e.summary || e.who;
        if (e.who) return e.who;
    }
    return std::nullopt;
}

// A wait that the run's abort pump can end.
void pumped_wait(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + clock::real_span(seconds);
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        shared_state::check_abort();
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(100)));
    }
}

}  // namespace

CharNameId read_char_id_via_injector() {
    try {
        if (!agentlink::is_attached() && !agentlink::attach_enumerate_only()) return {};
        const std::optional<agentlink::CharacterId> who = agentlink::rpc_whoami();
        if (!who) return {};
        CharNameId r;
        if (!who->name.empty()) r.name = who->name;
        r.id = who->id;
        return r;
    } catch (const std::exception&) {
        // Said nowhere on purpose: "no identity" is the whole answer, and the run start goes on.
        return {};
    }
}

CharNameId read_char_identity() {
    Lock& team = team_lock();
    struct TeamShare {
        Lock& lock;
        bool held;
        ~TeamShare() {
            if (held) lock.release();
        }
    } team_share{team, team.acquire(true, TEAM_LOCK_WAIT)};  // a long team flow does not stop the read

    CharNameId result;
    bool panel_spoke = false;
    auto pause = shared_state::background_paused();
    std::lock_guard query(shared_state::query_lock);
    for (int attempt = 0; attempt < CHARINFO_ATTEMPTS; ++attempt) {
        const double checkpoint = clock::monotonic();
        keyboard::keypress(CHARINFO_KEY);
        pumped_wait(CHARINFO_REPLY_WAIT);
        // Other speech interleaves with the panel's reply: every line since the press counts.
        auto found = first_charinfo(speech::utterances_since(checkpoint),
                                    [](const speech::Utterance& u) -> const std::string& { return u.text; },
                                    panel_spoke);
        if (!found)
            found = first_charinfo(speech::recent_speech(CHARINFO_RECENT),
                                   [](const std::string& t) -> const std::string& { return t; }, panel_spoke);
        if (found) {
            result = *found;
            break;
        }
    }
    // Escape with no panel open opens the game menu and leaves it there: close only a panel that spoke.
    if (panel_spoke) {
        keyboard::keypress("esc");
        pumped_wait(CHARINFO_CLOSE_WAIT);
    }
    return result;
}

}  // namespace corvel::actions
