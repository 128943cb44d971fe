// Whether the Windows session is locked: three witnesses, then a sticky smoothing. A false "unlocked"
// is the expensive mistake (recovery would kill a game nobody can log back in to), so one locked
// sample holds the answer for a minute and it clears only after a further stretch of unlocked samples.
#include <cstring>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "speech/dispatch.h"
#include "window/window.h"

namespace corvel::window {

namespace {

struct Guarded {
    std::mutex guard;  // held for a few comparisons only; the witnesses run outside it
    LockState state;
};

Guarded& lock_guard_state() {
    static Guarded& g = *new Guarded;
    return g;
}

// The documented session state; nullopt when it gives no answer.
std::optional<bool> by_session_state(platform::Platform& os) {
    try {
        const platform::SessionInfo info = os.session_info();
        if (!info.bound || !info.ok || !info.has_buffer || info.bytes < 20 || info.data.size() < 20) return std::nullopt;
        std::int32_t flags = 0;
        const std::uint32_t raw = static_cast<std::uint32_t>(info.data[16]) | (static_cast<std::uint32_t>(info.data[17]) << 8) |
                                  (static_cast<std::uint32_t>(info.data[18]) << 16) |
                                  (static_cast<std::uint32_t>(info.data[19]) << 24);
        std::memcpy(&flags, &raw, sizeof flags);
        if (flags == WTS_SESSIONSTATE_LOCK) return true;
        if (flags == WTS_SESSIONSTATE_UNLOCK) return false;
        return std::nullopt;  // Windows gives -1 when it cannot tell
    } catch (const std::exception&) {
        // an unreadable witness is "cannot tell"; the next witness decides
        return std::nullopt;
    }
}

}  // namespace

std::optional<bool> locked_raw() {
    platform::Platform& os = platform::get();
    if (auto s = by_session_state(os)) return s;
    try {
        const platform::InputDesktop d = os.input_desktop();
        if (!d.opened) return true;  // a locked session cannot open the input desktop
        if (!d.name) return std::nullopt;
        return text::lower(text::strip(*d.name)) != "default";
    } catch (const std::exception&) {
        // an unreadable witness is "cannot tell"; the next witness decides
        return std::nullopt;
    }
}

bool locked_by_speech() {
    try {
        for (const std::string& line : speech::recent_speech(LOCK_SPEECH_LOOKBACK)) {
            const std::string low = text::lower(line);
            if (low.find("lock screen") != std::string::npos || low.find("secure desktop") != std::string::npos)
                return true;
        }
    } catch (const std::exception&) {
        // the speech witness answers "not seen" when it cannot look
    }
    return false;
}

bool session_locked() {
    const double now = clock::monotonic();  // stamped before sampling: a slow sample counts from its start
    std::optional<bool> sample = locked_raw();
    if (!sample || !*sample) {
        if (locked_by_speech()) sample = true;
    }
    Guarded& g = lock_guard_state();
    std::lock_guard lk(g.guard);
    LockState& s = g.state;
    if (!sample) return s.last;
    if (*sample) {
        s.last = true;
        s.since = now;
        s.clear_since = 0.0;
        return true;
    }
    if (!s.last) return false;
    if (now - s.since < LOCK_STICKY_SEC) return true;
    if (s.clear_since == 0.0) {
        s.clear_since = now;
        return true;
    }
    if (now - s.clear_since < LOCK_CLEAR_SEC) return true;
    s.last = false;
    s.clear_since = 0.0;
    return false;
}

LockState lock_state() {
    Guarded& g = lock_guard_state();
    std::lock_guard lk(g.guard);
    return g.state;
}

namespace detail {

void reset_lock_state() {
    Guarded& g = lock_guard_state();
    std::lock_guard lk(g.guard);
    g.state = LockState{};
}

}  // namespace detail

CORVEL_STATE_RESETS("window", nullptr, detail::reset_lock_state)

}  // namespace corvel::window
