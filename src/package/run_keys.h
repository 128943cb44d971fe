#pragma once
// The keys a run may leave down in the game, and their key-ups when the link to the agent is fresh.
//
//   package::configured_run_keys();      // {"h", "1", "2", ...}: combat and potion keys of the settings
//   package::sweep_keys_on_connect(true);  // from now on every agent reconnect lets them go
#include <string>
#include <vector>

namespace corvel::package {

// The combat keys (attack keys, attack skills, the cleanse and running skills) and the potion keys
// of the live settings, each a key name or a combination, in settings order.
std::vector<std::string> configured_run_keys();

// Whether an agent (re)connect lets the run's keys go: on once start has done it itself, off from
// the stop on. The key-ups go from a thread of their own and only with a character in the world (at
// a login screen the system sends the game no key at all).
void sweep_keys_on_connect(bool on);
// The connected hook's body: a thread that sends the owed key-ups (always) and sweeps (when on);
// one at a time, and a reconnect while one runs makes it go round once more.
void on_agent_connected();

// One sweep now on the caller's thread, when a character is in the world (asked of the agent unless
// the caller knows). Never throws.
void sweep_run_keys(const char* why, bool ask_world = true);

}  // namespace corvel::package
