#pragma once
// The state check: process-wide state in a source file of src/ comes with its resets
// (CORVEL_STATE_RESETS in the same file) or says why none is needed, beside it.
#include <filesystem>
#include <string>
#include <vector>

namespace corvel::testing::layers {

// Every definition of process-wide mutable state (a never-destroyed `*new` object, a namespace-scope
// atomic, a `static` variable) in a .cpp below src_dir whose file registers no resets and that carries
// no marker on its line or the three above it:
//   // state kept: <why it must outlive a run and a test>
//   // state reset in: <file>.cpp[, <file>.cpp]      (files of the same module that register its resets)
// Constants, locks and once-flags are no state. One line per fault, "src/<file>:<line>: ...".
std::vector<std::string> unmarked_state(const std::filesystem::path& src_dir);

}  // namespace corvel::testing::layers
