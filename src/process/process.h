#pragma once
// Game process supervision: the relaunch of a game whose process vanished, the login walk after it,
// and the probes the disconnect ladder asks (is the game process alive, is the internet up).
//
//   process::set_login_callback([] { return actions::login_to_game(); });
//   process::enable_restart();
//   if (!process::game_process_alive() && process::restart_enabled()) process::restart_now();
//
// Not built yet: process/standin.cpp answers as a system without a process watcher (no relaunch, no
// recovery, the game process is its window, the internet counts as up). The four probes answer
// through hooks (fallback: the body), so a test replaces them here for every consumer at once:
//
//   auto gone = process::game_process_alive_hook().install([] { return false; });
#include <functional>
#include <optional>
#include <string>

#include "actions/menu_pause_ops.h"
#include "base/hook.h"

namespace corvel::process {

// The routine that logs the character back in after a relaunch (the login walk's three answers).
using LoginCallback = std::function<actions::LoginResult()>;
void set_login_callback(LoginCallback fn);
// The stored routine; empty while none is set.
LoginCallback login_callback();

// Turns game relaunch on (exe_path: the given executable, else the setting game_exe, ...) and
// starts the watcher; disable_restart turns it off and ends the watcher.
void enable_restart(const std::optional<std::string>& exe_path = std::nullopt);
void disable_restart();
// True while a relaunch recovery is active or within its grace time.
bool is_recovering();

// True when the game window exists, or else the remembered game process still runs.
Hook<bool()>& game_process_alive_hook();
inline bool game_process_alive() { return game_process_alive_hook()(); }
// True once game relaunch has been enabled for the run.
Hook<bool()>& restart_enabled_hook();
inline bool restart_enabled() { return restart_enabled_hook()(); }
// The single-flight relaunch recovery on the calling thread; its result (false: declined or failed).
Hook<bool()>& restart_now_hook();
inline bool restart_now() { return restart_now_hook()(); }
// Kills, relaunches and logs the game back in, one recovery at a time; force: even while the game
// still reports fresh signals. True when the game is back.
Hook<bool(bool force)>& restart_and_login_hook();
inline bool restart_and_login(bool force = false) { return restart_and_login_hook()(force); }
// True when this computer reaches the internet (verdict cached for max_age seconds); true when the
// probe itself cannot run.
Hook<bool(double max_age)>& host_internet_up_hook();
inline bool host_internet_up(double max_age = 20.0) { return host_internet_up_hook()(max_age); }

// Installs process supervision's answers into the modules below (navigation's game-alive check).
void install_hooks();

}  // namespace corvel::process
