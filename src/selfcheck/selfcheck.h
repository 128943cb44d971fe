#pragma once
// The self-check: a thread that watches a run for signs that it stopped doing anything.
//
// Not built yet: selfcheck/standin.cpp starts no thread.
namespace corvel::selfcheck {

// Nothing when the setting selfcheck is false; otherwise (re)starts the thread corvel-selfcheck.
void start();
// Sets the check thread's stop event.
void stop();

}  // namespace corvel::selfcheck
