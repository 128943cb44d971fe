#pragma once
// Named daemon threads.
//
//   auto t = threads::start_daemon("corvel-health", [] { while (!stop.wait(1.0)) check(); });
//
// Each thread sets its OS name (cut to 15 bytes), is listed by live_names() while it runs, and catches
// everything at its entry: ScriptExit ends it quietly, an ordinary error goes to the error reporter, and
// nothing reaches std::terminate. Threads are daemons: the process may exit while they run, so any state
// they touch is created on first use and never destroyed (`static T& s = *new T;`).
//
// No thread is started at import; features start theirs when they are switched on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/sync.h"

namespace corvel::threads {

namespace detail {
struct ThreadStart;
}

class Thread {
public:
    const std::string& name() const { return name_; }
    bool is_alive() const { return !finished_.is_set(); }
    // Waits for the thread to end; false when the time-out passed first. Joining the calling thread
    // itself throws corvel::RuntimeError("cannot join current thread").
    bool join(double timeout = -1) const;
    // The thread's pthread identity (Python's Thread.ident).
    std::uint64_t ident() const { return ident_.load(); }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

private:
    friend struct detail::ThreadStart;
    explicit Thread(std::string name) : name_(std::move(name)) {}

    std::string name_;
    std::atomic<std::uint64_t> ident_{0};
    Event finished_;
};

// Starts body on a new named daemon thread. Throws corvel::RuntimeError("can't start new thread")
// when the system refuses a thread.
std::shared_ptr<Thread> start_daemon(std::string name, std::function<void()> body);

// Names of the threads started here that are still running, oldest first.
std::vector<std::string> live_names();

// The calling thread's name: its start_daemon name, "MainThread" for the process's first thread,
// otherwise the OS thread name.
std::string current_name();

// Receives ordinary errors that end a thread. Called on the dying thread; must not throw.
// nullptr restores the default, which prints "Exception in thread <name>:\n<full>" to the console.
using ErrorReporter = std::function<void(const std::string& thread, const ErrorDescription& error)>;
void set_error_reporter(ErrorReporter reporter);

}  // namespace corvel::threads
