#include "base/threads.h"

#include <cxxabi.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/console.h"
#include "base/thread_os.h"

namespace corvel::threads {

namespace {

struct Registry {
    std::mutex m;
    std::list<const Thread*> live;  // start order
    ErrorReporter reporter;         // empty: the default
};

// Daemon threads may still run while the process exits: never destroyed.
Registry& registry() {
    // state kept: the threads that run, and the error reporter set for good
    static Registry& r = *new Registry;
    return r;
}

thread_local const Thread* tl_current = nullptr;

void default_report(const std::string& thread, const ErrorDescription& error) {
    console::print("Exception in thread " + thread + ":\n" + error.full);
}

void report(const std::string& thread, const ErrorDescription& error) {
    ErrorReporter reporter;
    {
        std::lock_guard lk(registry().m);
        reporter = registry().reporter;
    }
    try {
        if (reporter) {
            reporter(thread, error);
        } else {
            default_report(thread, error);
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // A failing reporter must not take the thread's last words -- or the process -- with it.
    }
}

}  // namespace

namespace detail {

struct ThreadStart {
    static std::shared_ptr<Thread> make(std::string name) { return std::shared_ptr<Thread>(new Thread(std::move(name))); }
    static void set_ident(Thread& t, std::uint64_t ident) { t.ident_.store(ident); }
    static void finish(Thread& t) {
        {
            std::lock_guard lk(registry().m);
            registry().live.remove(&t);
        }
        t.finished_.set();
    }

    static void run(const std::shared_ptr<Thread>& self, std::function<void()>& body) {
        tl_current = self.get();
        set_ident(*self, os::current_ident());
        os::name_current(self->name());
        // Ends the thread's registration however the body leaves, including a forced unwind.
        struct Finish {
            Thread& t;
            ~Finish() { finish(t); }
        } finish_at_end{*self};
        try {
            body();
        } catch (const ScriptExit&) {
            // The script asked to stop: a quiet end.
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            report(self->name(), describe_current());
        }
        body = nullptr;  // captured state dies on its own thread, before join() returns
    }
};

}  // namespace detail

bool Thread::join(double timeout) const {
    if (tl_current == this) throw RuntimeError("cannot join current thread");
    return finished_.wait(timeout);
}

std::shared_ptr<Thread> start_daemon(std::string name, std::function<void()> body) {
    auto self = detail::ThreadStart::make(std::move(name));
    {
        std::lock_guard lk(registry().m);
        registry().live.push_back(self.get());
    }
    try {
        std::thread t([self, body = std::move(body)]() mutable { detail::ThreadStart::run(self, body); });
        detail::ThreadStart::set_ident(*self, os::ident_of(t));
        t.detach();
    } catch (const std::system_error&) {
        detail::ThreadStart::finish(*self);
        throw RuntimeError("can't start new thread");
    }
    return self;
}

std::vector<std::string> live_names() {
    std::lock_guard lk(registry().m);
    std::vector<std::string> names;
    names.reserve(registry().live.size());
    for (const Thread* t : registry().live) names.push_back(t->name());
    return names;
}

std::string current_name() {
    if (tl_current != nullptr) return tl_current->name();
    if (os::is_main_thread()) return "MainThread";
    if (std::string name = os::current_os_name(); !name.empty()) return name;
    return "Thread-" + std::to_string(os::current_native_id());
}

void set_error_reporter(ErrorReporter reporter) {
    std::lock_guard lk(registry().m);
    registry().reporter = std::move(reporter);
}

}  // namespace corvel::threads
