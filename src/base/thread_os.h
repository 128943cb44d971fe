#pragma once
// The operating system's side of threads: names that debuggers and process lists show, and the
// thread numbers Python's threading module reports. thread_os_posix.cpp and thread_os_windows.cpp.
#include <cstdint>
#include <string>
#include <thread>

namespace corvel::threads::os {

// Gives the calling thread its name in the system (cut to what the system keeps). Best effort.
void name_current(const std::string& name);
// The calling thread's name in the system; "" when it has none or it cannot be read.
std::string current_os_name();
// The calling thread's number as threading.get_ident() gives it (never 0).
std::uint64_t current_ident();
// The same number for a thread just started, before it runs.
std::uint64_t ident_of(std::thread& t);
// The system's own number of the calling thread (its native id), for names of unnamed threads.
long current_native_id();
// Whether the calling thread is the process's main thread.
bool is_main_thread();

}  // namespace corvel::threads::os
