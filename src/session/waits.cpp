#include "session/waits.h"

#include <algorithm>

#include "base/clock.h"
#include "shared_state/abort_pump.h"
#include "speech/dispatch.h"

namespace corvel::session::detail {

namespace {
constexpr double SLICE = 0.1;
}

void pause_for(double seconds) {
    const double until = clock::monotonic() + seconds;
    for (double left = seconds; left > 0; left = until - clock::monotonic()) {
        shared_state::check_abort();
        clock::sleep(std::min(left, SLICE));
    }
}

std::optional<std::string> wait_line(const Regex& pattern, double timeout, double lookback) {
    // The mark comes before the look back: a line spoken while the history is read is then met by
    // one of the two reads, never by neither.
    double seen = clock::monotonic();
    const double until = seen + timeout;
    if (lookback > 0)
        for (const std::string& line : speech::recent_speech(lookback))
            if (pattern.search(line)) return line;
    for (;;) {
        for (const speech::Utterance& u : speech::utterances_since(seen)) {
            seen = std::max(seen, u.time);
            if (pattern.search(u.text)) return u.text;
        }
        const double left = until - clock::monotonic();
        if (left <= 0) return std::nullopt;
        shared_state::check_abort();
        clock::sleep(std::min(left, SLICE));
    }
}

}  // namespace corvel::session::detail
