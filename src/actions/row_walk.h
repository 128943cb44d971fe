#pragma once
// One key of a walk down a spoken list, and the row that key made the game say. Every move of a list's
// cursor makes the game speak the row under it, but a busy computer can speak it well after the walk's
// own sleep: a walk that reads what came last, or steps on at the first silence, takes that late row for
// the next key's. So each key is read from a mark taken before it went down, no earlier than its sleep
// (the list's own pace), and when nothing has come by then the walk waits for the row, up to `row_wait`
// from the press, before it calls the key silent. It waits so on its first key and, after that, while
// the list is speaking: once a key of the walk has drawn a row. A list silent from the first key on
// is not listening (a dialog holds the keys, the link is down) and its keys keep the list's pace.
//
//   actions::RowWalk walk({.key = "s", .sleep = 0.3});
//   for (int i = 0; i < 50; ++i) {
//       const actions::KeyRows heard = walk.press();
//       if (heard.stood_down) return false;          // a death or a relaunch owns the keys: none pressed
//       if (heard.silent()) continue;
//       if (wanted.search(heard.last())) return confirm();
//   }
//
// A flow keeps only its row logic: which of the key's rows it takes (the first, the last, the first
// that matches), when the list has come round, when to give up.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/dispatch.h"

namespace corvel::actions {

// From its press: how long a key's row still answers that key. A row later than this is lost to the
// walk, which steps on.
inline constexpr double ROW_WAIT = 1.5;
// How often a key that has no row yet looks again.
inline constexpr double ROW_POLL = 0.05;

// How a walk presses and reads its keys.
struct RowKeys {
    std::string key = "s";
    double sleep = 0.35;         // after the press, before the first read: lines are read only after it
    double row_wait = ROW_WAIT;  // from the press: the longest wait for the key's row
    double deadline = 0.0;       // a clock::monotonic() reading neither sleep nor wait passes (0: none)
    // A line that is one of the list's rows (default: anything the speech filter does not call noise);
    // asked once for each line after the mark.
    std::function<bool(const speech::Utterance&)> is_row = {};
    // Asked before each key: true ends the walk with nothing pressed (default: shared_state::errand_ends_here).
    std::function<bool()> stands_down = {};
    // Each key reads on from the last line the walk looked at, not from its own press: for a walk that
    // counts every line it hears (a row later than its wait then answers the next key, never lost).
    bool reads_on = false;
};

// What one key made the game say.
struct KeyRows {
    std::vector<std::string> rows;  // the rows heard after the press, in the stream's order, trimmed
    bool stood_down = false;        // the key was not pressed: the errand stands down
    double read_to = 0.0;           // the stamp of the last line looked at (the mark when none)

    bool silent() const { return rows.empty(); }
    const std::string& first() const { return rows.front(); }
    const std::string& last() const { return rows.back(); }
};

class RowWalk {
public:
    explicit RowWalk(RowKeys keys = {});

    // Presses the walk's key and gives the rows it drew.
    KeyRows press();
    // The same with another key (a step back, a page key): its rows are read the same way.
    KeyRows press(std::string_view key);
    // The rows said after `mark`, read as a key's: for an answer to something else that moves the
    // cursor (a discard that takes a row away), with `mark` taken before that began.
    KeyRows rows_after(double mark);

    const RowKeys& keys() const { return keys_; }
    void set_sleep(double sleep) { keys_.sleep = sleep; }

private:
    KeyRows read_key(double mark, double pressed);
    void read_rows(KeyRows& heard) const;

    RowKeys keys_;
    long long keys_read_ = 0;
    bool rows_heard_ = false;
    double read_to_ = 0.0;  // where the last key's reading stopped
};

// Walks with `keys` until `on_key` returns false or `max_presses` keys have gone down; a stand-down
// ends it too. Returns whether it stood down.
bool walk_rows(const RowKeys& keys, long long max_presses, const std::function<bool(const KeyRows&)>& on_key);

}  // namespace corvel::actions
