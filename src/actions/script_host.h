#pragma once
// What the actions ask of the scripting host: running one of the user's scripts (the death recovery
// runs "mortal.py" from its own thread).
//
//   actions::run_script_hook()("mortal.py");   // returns once the script ran to its end
#include <string>

#include "base/hook.h"

namespace corvel::actions {

// Runs the script file: a relative path lies under the root folder's "scripts", an absolute one is
// used as it is. Takes the interpreter lock itself; an error of the script comes back as ForeignError,
// its SystemExit as ScriptExit. Fallback: RuntimeError("no script host").
Hook<void(const std::string& script_path)>& run_script_hook();
inline void run_script(const std::string& script_path) { run_script_hook()(script_path); }

}  // namespace corvel::actions
