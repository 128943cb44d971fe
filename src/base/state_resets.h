#pragma once
// Who puts module state back: each module registers its resets once, beside its state, and nobody
// keeps a list of them by hand.
//
//   // buffs/state.cpp, beside State
//   CORVEL_STATE_RESETS("buffs", reset_state, nullptr)
//
// A run reset clears what one run leaves for the next (`start()` calls every run reset); a test reset
// clears what outlives a run too (learned tables, caches), so that with the run resets it leaves the
// module as a fresh process has it (every C++ test, and every in-process flow, begins so). Either may
// be null. Both run lowest layer first (the order of the layer table in docs/DESIGN.md); within one
// module in the order the program registered them.
#include <string_view>
#include <vector>

namespace corvel::state_resets {

using Reset = void (*)();

struct Entry {
    std::string_view module;  // the module's folder under src/, a row of the layer table
    std::string_view what;    // the resets' names, for the line a failing one leaves
    Reset run = nullptr;
    Reset test = nullptr;
};

// Records one module's resets (at static initialisation); answers true, for the registering constant.
bool add(const Entry& entry);

// Every run reset, lowest layer first. A reset that fails leaves a throttled line under "state" and
// the next still runs; ScriptExit passes.
void run_all();
// Every run reset and then every test reset, lowest layer first, each failure reported as above.
void test_all();

// What is registered, in the order the resets run (tests, and the second-run check).
std::vector<Entry> entries();
// The layer table's modules, lowest first, as the build read them from docs/DESIGN.md.
std::vector<std::string_view> layer_order();

}  // namespace corvel::state_resets

#define CORVEL_STATE_RESETS_CAT2(a, b) a##b
#define CORVEL_STATE_RESETS_CAT(a, b) CORVEL_STATE_RESETS_CAT2(a, b)
// Registers a module's run reset and test reset (function names or nullptr). Use it once per state,
// in the .cpp that defines the state, at namespace scope.
#define CORVEL_STATE_RESETS(module, run, test)                                                   \
    [[maybe_unused]] static const bool CORVEL_STATE_RESETS_CAT(corvel_state_resets_, __COUNTER__) = \
        ::corvel::state_resets::add({module, #run " / " #test, run, test});
