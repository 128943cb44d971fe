#include "actions/row_walk.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "speech/filter.h"

namespace corvel::actions {

RowWalk::RowWalk(RowKeys keys) : keys_(std::move(keys)) {
    if (!keys_.is_row) keys_.is_row = [](const speech::Utterance& u) { return !speech::is_pollution(u.text); };
    if (!keys_.stands_down) keys_.stands_down = [] { return shared_state::errand_ends_here(); };
}

KeyRows RowWalk::press() { return press(keys_.key); }

KeyRows RowWalk::press(std::string_view key) {
    KeyRows heard;
    if (keys_.stands_down()) {
        heard.stood_down = true;
        return heard;
    }
    const double pressed = clock::monotonic();  // before the key: the game may answer at the key-down
    const double mark = keys_.reads_on && keys_read_ > 0 ? read_to_ : pressed;
    keyboard::keypress(key);
    return read_key(mark, pressed);
}

KeyRows RowWalk::rows_after(double mark) { return read_key(mark, mark); }

// The rows after `mark`, waited for up to the row wait from `pressed`.
KeyRows RowWalk::read_key(double mark, double pressed) {
    KeyRows heard;
    heard.read_to = mark;
    const double left = keys_.deadline > 0 ? std::max(0.0, keys_.deadline - clock::monotonic()) : keys_.sleep;
    clock::sleep(std::min(keys_.sleep, left));
    read_rows(heard);
    // A list that has not answered since the walk's first key is not waited on: it is not speaking
    // (a dialog holds the keys, the link is down), and its silent keys keep the list's pace.
    const bool waits = keys_read_ == 0 || rows_heard_;
    ++keys_read_;
    const double row_end = pressed + (waits ? keys_.row_wait : 0.0);
    const double wait_end = keys_.deadline > 0 ? std::min(row_end, keys_.deadline) : row_end;
    while (heard.rows.empty() && clock::monotonic() < wait_end) {
        shared_state::check_abort();
        clock::sleep(ROW_POLL);
        read_rows(heard);
    }
    rows_heard_ = rows_heard_ || !heard.silent();
    read_to_ = heard.read_to;
    return heard;
}

// Each line is looked at once, in the stream's order: a list's row test may keep state of its own.
void RowWalk::read_rows(KeyRows& heard) const {
    for (const speech::Utterance& u : speech::utterances_since(heard.read_to)) {
        heard.read_to = u.time;
        if (keys_.is_row(u)) heard.rows.push_back(text::strip(u.text));
    }
}

bool walk_rows(const RowKeys& keys, long long max_presses, const std::function<bool(const KeyRows&)>& on_key) {
    RowWalk walk(keys);
    for (long long i = 0; i < max_presses; ++i) {
        const KeyRows heard = walk.press();
        if (heard.stood_down) return true;
        if (!on_key(heard)) break;
    }
    return false;
}

}  // namespace corvel::actions
