#include "package/bag_summons.h"

#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "speech/filter.h"

namespace corvel::package {

namespace {

const Regex& cd_word_re() {
    static const Regex& re = *new Regex(R"(\bcd\b)");
    return re;
}
const Regex& cooldown_time_re() {
    static const Regex& re = *new Regex(R"((?:(\d+)\s*min)?\s*(?:(\d+)\s*sec)?\s*remaining)");
    return re;
}
const Regex& pet_hp_re() {
    static const Regex& re = *new Regex(R"(;\s*([\d,]+)\s*hp\b)");
    return re;
}

long long group_or_zero(const RegexMatch& m, int n) {
    return m.matched(n) ? text::parse_int(m.group(n)).value_or(0) : 0;
}

// The bag's main tabs until the fusion beasts' is said: each key judged by the newest row it drew,
// however late it came.
bool find_mount_category() {
    actions::RowWalk walk({.sleep = MOUNT_STEP});
    for (const char* direction : {"right", "left"}) {
        for (int press = 0; press < MOUNT_TAB_PRESSES; ++press) {
            const actions::KeyRows heard = walk.press(direction);
            if (heard.stood_down) return false;
            if (!heard.silent() && text::lower(heard.last()).find("fusion beasts") != std::string::npos) return true;
        }
    }
    return false;
}

// The bag's rows, lower-cased: each key's own, read like every list of the game.
std::vector<std::string> lowered_rows(actions::RowWalk& walk, std::string_view key) {
    std::vector<std::string> rows = walk.press(key).rows;
    for (std::string& row : rows) row = text::lower(row);
    return rows;
}

}  // namespace

std::optional<PetOutcome> judge_pet_row(std::string_view row) {
    PetOutcome out;
    if (row.find("remaining") != std::string_view::npos && cd_word_re().search(row)) {
        out.kind = PetOutcome::cooldown;
        long long total = 0;
        if (auto m = cooldown_time_re().search(row)) total = group_or_zero(*m, 1) * 60 + group_or_zero(*m, 2);
        if (total > 0) out.cooldown_secs = total;
        return out;
    }
    if (auto m = pet_hp_re().search(row)) {
        std::string digits = m->group(1);
        std::erase(digits, ',');
        out.kind = PetOutcome::active;
        out.hp = text::parse_int(digits).value_or(0);
        return out;
    }
    return std::nullopt;
}

bool enable_mount(const std::string& fusion_name) {
    if (!find_mount_category()) {
        speak::speak("Fusion beasts category not found");
        return false;
    }
    if (!fusion_name.empty()) {
        const std::string wanted = text::lower(fusion_name);
        actions::RowWalk walk({.key = "down", .sleep = MOUNT_STEP});
        std::optional<std::string> first_row;
        bool found = false;
        for (int step = 0; step <= MOUNT_ROW_STEPS && !found; ++step) {
            const actions::KeyRows heard = walk.press();
            if (heard.stood_down) return false;
            if (heard.silent()) continue;
            const std::string& row = heard.last();
            if (text::lower(row).find(wanted) != std::string::npos) {
                found = true;
            } else if (!first_row) {
                first_row = row;
            } else if (row == *first_row) {
                break;  // wrapped back to the first row
            }
        }
        // Right Ctrl uses the row under the cursor: never one that was not heard to be the mount.
        if (!found) {
            speak::speak("Mount '" + fusion_name + "' not found in bag");
            return false;
        }
    }
    keyboard::keypress("rctrl");
    clock::sleep(MOUNT_SETTLE);
    speak::speak("Mount activated");
    return true;
}

bool disable_mount() {
    if (!find_mount_category()) {
        // Right Ctrl there would use whatever row the cursor is on.
        speak::speak("Fusion beasts category not found");
        return false;
    }
    keyboard::keypress("rctrl");
    clock::sleep(MOUNT_SETTLE);
    speak::speak("Mount deactivated");
    return true;
}

PetOutcome activate_pet(const std::string& pet_name) {
    speak::speak("Activating pet: " + pet_name);
    std::lock_guard bag(shared_state::bag_lock);
    return activate_pet_locked(pet_name);
}

PetOutcome activate_pet_locked(const std::string& pet_name) {
    const std::string wanted = text::lower(pet_name);
    bool category = false;
    std::string last_seen;
    int repeat = 0;
    actions::RowWalk walk({.sleep = PET_STEP});
    for (int step = 0; step < PET_TAB_STEPS && !category; ++step) {
        shared_state::check_abort();
        std::string heard;
        // to the right only: the pets tab lies that way round the ring
        for (const std::string& row : lowered_rows(walk, "right")) {
            heard = row;
            if (heard.find("pets") != std::string::npos) {
                category = true;
                break;
            }
        }
        if (category || heard.empty()) continue;
        if (heard == last_seen) {
            if (++repeat >= 2) break;
        } else {
            repeat = 0;
            last_seen = heard;
        }
    }
    if (!category) {
        speak::speak("Could not find pets category");
        return {};
    }
    bool found = false;
    std::optional<std::string> first_item, prev_line;
    int same_streak = 0;
    std::set<std::string> distinct_rows;
    for (int step = 0; step < PET_ROW_STEPS; ++step) {
        shared_state::check_abort();
        const std::vector<std::string> rows = lowered_rows(walk, "down");
        if (rows.empty()) continue;
        const std::string& row = rows.front();
        if (row.find(wanted) != std::string::npos) {
            if (auto judged = judge_pet_row(row)) {
                speak::speak(judged->kind == PetOutcome::cooldown ? "Pet " + pet_name + " on cooldown"
                                                                  : "Pet " + pet_name + " is already active");
                return *judged;
            }
            found = true;
            break;
        }
        if (prev_line && row == *prev_line) {
            if (++same_streak >= 3) break;
            continue;
        }
        same_streak = 0;
        prev_line = row;
        if (!first_item) {
            first_item = row;
        } else if (row == *first_item && distinct_rows.size() >= 2) {
            break;
        }
        distinct_rows.insert(row);
    }
    if (!found) {
        speak::speak("Pet " + pet_name + " not found");
        return {};
    }
    keyboard::keypress("rctrl");
    clock::sleep(MOUNT_SETTLE);
    speak::speak("Pet " + pet_name + " activated");
    PetOutcome out;
    out.kind = PetOutcome::activated;
    return out;
}

}  // namespace corvel::package
