// Mode 1: the repair key opens a dialog of two rows, "Confirm" and "Cancel".
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "repair/methods.h"
#include "speech/dispatch.h"

namespace corvel::repair {

namespace {

const Regex& dialog_row() {
    static const Regex& re = *new Regex("^(Confirm|Cancel)$", Regex::IGNORECASE);
    return re;
}

}  // namespace

std::string latest_dialog_line() {
    const std::vector<std::string> lines = speech::recent_speech(CONFIRM_LOOKBACK);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string stripped = text::strip(*it);
        if (dialog_row().match(stripped)) return stripped;
    }
    return {};
}

bool repair_method_1() {
    std::string last;
    std::optional<std::string> first;
    int same_count = 0;
    for (int attempt = 0; attempt < CONFIRM_TRIES; ++attempt) {
        const std::string row = latest_dialog_line();
        if (!row.empty() && text::lower(row) == "confirm") {
            keyboard::keypress("enter");
            clock::sleep(0.5);
            return true;
        }
        if (!row.empty() && row != last) {
            if (!first) {
                first = row;
            } else if (row == *first) {
                break;  // back on the first row without passing Confirm
            }
            last = row;
            same_count = 0;
        } else if (!row.empty()) {
            if (++same_count >= CONFIRM_STALL) break;  // the cursor no longer moves
        }
        keyboard::keypress("s");
        clock::sleep(CONFIRM_STEP);
    }
    keyboard::keypress("esc");
    clock::sleep(0.2);
    return false;
}

}  // namespace corvel::repair
