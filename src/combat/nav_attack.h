#pragma once
// The navigate-and-attack loop "corvel-nav-attack": cycles the target keys and swings once at every
// target that is neither ignored nor another player's character. It binds nothing, polls no HP,
// claims no walk pause and moves nobody.
//
//   combat::enable_nav_attack();   ...   combat::disable_nav_attack();
namespace corvel::combat {

// Starts one loop (a second call starts a second beside it; one disable stops both).
void enable_nav_attack(double timeout = 0.05);
void disable_nav_attack();
bool nav_attack_running();
bool nav_attack_enabled();
double nav_attack_timeout();

}  // namespace corvel::combat
