#pragma once
// Reactive skills ("procs"): which of the special tags the settings configure.
//
//   if (procs::configured_names().count("vengeance")) ...
#include <set>
#include <string>

namespace corvel::procs {

// The special tags, lower case, whose dedicated key setting (suppress_key, vengeance_key,
// pyroblast_key, leap_gouge_key, relentless_key) is set, and every tag an attack slot 2.. names in
// attack_skill_N_special while its attack_skill_N_key is set; empty when none is configured.
std::set<std::string> configured_names();

}  // namespace corvel::procs
