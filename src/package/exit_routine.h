#pragma once
// What a run leaves in order when the process ends, on every way out that runs exit routines (the
// script's end, sys.exit, an unhandled error, Ctrl-C, and SIGTERM or SIGHUP, which the host turns
// into the same exit).
//
//   package::at_process_exit();   // the binding's exit routine, run before the files are written
namespace corvel::package {

// Lets go of every held key, so the character stops walking and fighting the moment the script
// ends, and logs the names released. From its first step no key goes down again, and a key press
// in flight on another thread gets a moment to let its keys up. Never throws.
void at_process_exit();

}  // namespace corvel::package
