#pragma once
// The character's death however it shows, armed or not (HP 0 from the agent, the respawn prompt, a kill
// line, a character already dead when the run begins): said once a death ("The character is dead."),
// counted when no recovery takes it, and handed to the death recovery when auto-resurrect is armed.
//
//   session::start_death_watch();   // run start, once the link is up: looks at the HP at once
//   session::stop_death_watch();    // run stop
namespace corvel::session {

inline constexpr const char* CHARACTER_DEAD_SPOKEN = "The character is dead.";
inline constexpr const char* RESPAWN_MENU_PROMPT = "Please select your respawn method";
inline constexpr const char* DEATH_WATCH_THREAD = "corvel-death-watch";

void start_death_watch();
void stop_death_watch();
// auto-resurrect has just been armed: a character known dead goes to the recovery now.
void death_watch_armed();
// An HP of 0 its caller read itself (the agent answering again after an outage, before the run stands
// up): the death is said and handed to the recovery now, on the calling thread.
void death_seen_in_hp();

}  // namespace corvel::session
