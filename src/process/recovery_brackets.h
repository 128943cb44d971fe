#pragma once
// The scoped brackets a recovery holds: the single-flight lock every recovery shares, the read
// suspension, the menu pause and the running mark. Declared in that order, they are left in the
// reverse order on every way out, errors included. A bracket that cannot be entered is gone without.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/sync.h"
#include "memsafe/memsafe.h"
#include "process/process.h"
#include "shared_state/errands.h"
#include "shared_state/shared_state.h"

namespace corvel::process::brackets {

// Taken only by a try that does not wait: a login walk inside a recovery can reach check_abort's
// ladder, which asks for a recovery again and must get false, not a deadlock.
SingleFlight& recovery_flight();

class ReadSuspension {
public:
    explicit ReadSuspension(std::string_view reason) {
        try {
            t_.emplace(reason);
            t_->enter();
            entered_ = true;
        } catch (const std::exception&) {
            entered_ = false;  // reads stay as the gate judges them
        }
    }
    ~ReadSuspension() {
        if (!entered_) return;
        try {
            t_->leave();
        } catch (const std::exception&) {
            // the gate's own time bound ends a transition left open
        }
    }
    ReadSuspension(const ReadSuspension&) = delete;
    ReadSuspension& operator=(const ReadSuspension&) = delete;

private:
    std::optional<memsafe::Transition> t_;
    bool entered_ = false;
};

class MenuPause {
public:
    MenuPause() {
        try {
            p_.emplace();
        } catch (const std::exception&) {
            // background threads are then only held by the running mark
        }
    }
    MenuPause(const MenuPause&) = delete;
    MenuPause& operator=(const MenuPause&) = delete;

private:
    std::optional<shared_state::BackgroundPause> p_;
};

// The recovery runs, and its thread owns the keys: every errand begun before it stands down for good,
// and no other thread's key-down reaches the game until it ends.
class RunningMark {
public:
    RunningMark() { recovery_begin(); }
    ~RunningMark() { recovery_end(); }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    shared_state::RelaunchMark keys_;
};

// The freeze check's own start line for the relaunch it asks for, and what goes to standard output
// when the log cannot take it.
struct FreezeLine {
    std::string logged;
    std::string console;
};

// Marks the relaunch this thread asks for within the scope as a frozen client's: it goes ahead even
// while a death recovery owns the character (the login walk takes a character that logs in dead),
// and its start line is the one that says the freeze (with `line`, logged as it begins: a relaunch
// that is refused never says it kills and relaunches).
class FrozenRelaunch {
public:
    explicit FrozenRelaunch(FreezeLine line = {});
    ~FrozenRelaunch();
    FrozenRelaunch(const FrozenRelaunch&) = delete;
    FrozenRelaunch& operator=(const FrozenRelaunch&) = delete;
};
bool frozen_relaunch_here();
// The line of the FrozenRelaunch in scope on this thread; empty texts without one.
const FreezeLine& freeze_line_here();

}  // namespace corvel::process::brackets
