// Package assembly: the console sink, the exit routine, the interrupt check and PyCallback.
#include "binding.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/console.h"
#include "base/interrupt.h"
#include "console_stream.h"
#include "runtime.h"

namespace corvel::binding {

namespace {

// Text that Python cannot take as str (bad UTF-8) still reaches the console, with replacement marks.
py::str console_text(const std::string& text) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

void write_to_sys_stdout(const std::string& text) {
    HostEntry entry;
    if (!entry) {
        console::write_direct(text);
        return;
    }
    py::gil_scoped_acquire gil;
    py::error_scope keep;  // never disturb an error the caller is raising
    SystemText ours;       // not a line of the script's
    PyObject* out = PySys_GetObject("stdout");  // borrowed; the current one, a tee included
    if (out == nullptr || out == Py_None) {
        console::write_direct(text);
        return;
    }
    py::object stream = py::reinterpret_borrow<py::object>(out);
    try {
        stream.attr("write")(console_text(text));
    } catch (py::error_already_set&) {
        console::write_direct(text);
        return;
    }
    try {
        stream.attr("flush")();
    } catch (py::error_already_set&) {
        // A stream without a working flush still got the text.
    }
}

}  // namespace

py::module_ submodule(py::module_& package, const char* name, const char* doc) {
    py::module_ m = package.def_submodule(name, doc);
    std::string full = py::cast<std::string>(package.attr("__name__")) + "." + name;
    py::module_::import("sys").attr("modules")[py::str(full)] = m;
    m.attr("__package__") = package.attr("__name__");
    return m;
}

namespace {

struct EntryGate {
    std::mutex m;
    std::condition_variable idle;
    bool closing = false;  // the exit routine began: no new passes
    bool closed = false;   // it has stopped waiting: finalization may follow
    int inside = 0;        // passes handed out and not yet given back
    int returning = 0;     // threads taking the interpreter lock back, let through before `closed`
    std::thread::id exit_thread;
};

EntryGate& entry_gate() {
    static EntryGate& g = *new EntryGate;
    return g;
}

thread_local int t_passes = 0;  // HostEntry passes this thread holds

// Called by the exit routine with the interpreter lock held: no new passes, then wait (lock released)
// for the passes out there, whose holders may be queued for the interpreter lock right now, and for
// the threads let through to take the lock back.
void close_host_entries() {
    EntryGate& g = entry_gate();
    {
        std::lock_guard lk(g.m);
        g.closing = true;
        g.exit_thread = std::this_thread::get_id();
    }
    console::host_closing();
    py::gil_scoped_release nogil;
    std::unique_lock lk(g.m);
    // A callback that never returns must not hold up the exit for ever.
    g.idle.wait_for(lk, std::chrono::seconds(5), [&] { return g.inside == 0 && g.returning == 0; });
    g.closed = true;
}

[[noreturn]] void wait_for_the_process_to_end() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void retake_interpreter_lock(PyThreadState* state) noexcept {
    EntryGate& g = entry_gate();
    std::unique_lock lk(g.m);
    const bool allowed = !g.closing || g.exit_thread == std::this_thread::get_id() || (t_passes > 0 && !g.closed);
    if (!allowed) {
        // Nothing of this thread runs again; the C++ call it made has already let go of its locks.
        lk.unlock();
        wait_for_the_process_to_end();
    }
    ++g.returning;
    lk.unlock();
    PyEval_RestoreThread(state);
    lk.lock();
    if (--g.returning == 0 && g.inside == 0) g.idle.notify_all();
}

HostEntry::HostEntry() {
    EntryGate& g = entry_gate();
    std::lock_guard lk(g.m);
    if (g.closing || console::is_host_closing()) return;
    ++g.inside;
    ++t_passes;
    admitted_ = true;
}

HostEntry::~HostEntry() {
    if (!admitted_) return;
    EntryGate& g = entry_gate();
    std::lock_guard lk(g.m);
    --t_passes;
    if (--g.inside == 0 && g.returning == 0) g.idle.notify_all();
}

void install_console_and_exit() {
    console::set_inline_check([] { return PyGILState_Check() != 0; });
    console::set_sink(write_to_sys_stdout);
    // The drain thread takes queued text only while it holds the interpreter lock (see console.h).
    console::set_delivery_context([](const std::function<void()>& work) {
        HostEntry entry;
        if (!entry) {
            work();
            return;
        }
        py::gil_scoped_acquire gil;
        work();
    });
    // Registered before any module's own exit routine, so it runs after them (atexit runs last-in
    // first-out) and their farewell lines still reach sys.stdout.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        {
            py::gil_scoped_release nogil;  // the drain thread needs the lock to finish
            console::flush(5.0);
        }
        close_host_entries();
    }));
}

namespace {

// Runs Python's signal handlers for a C++ wait on the main thread (see base/interrupt.h). What a
// handler raises goes back to Python as a HostInterrupt, unchanged; sys.exit() in a handler is the
// exit it asks for.
void check_python_signals() {
    HostEntry entry;
    if (!entry) return;  // closing: the host handles nothing more
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return;
    py::error_already_set raised;
    try {
        rethrow_python_error(raised);
    } catch (ForeignError& e) {
        throw HostInterrupt(std::move(e));
    }
}

void watch_this_thread() { interrupt::watch_thread(std::this_thread::get_id()); }

// SIGTERM and SIGHUP become the KeyboardInterrupt that Ctrl-C raises (Python runs the handler on its
// main thread), and the C++ handler in front of Python's hands the first one to it and ends the
// process at once on a second (base/interrupt.h). Runs on the main thread, the lock held.
void catch_exit_signals_here() {
    try {
        auto sig = py::module_::import("_signal");
        for (int s : interrupt::exit_signals()) sig.attr("signal")(s, sig.attr("default_int_handler"));
        interrupt::catch_exit_signals([](int s) { PyErr_SetInterruptEx(s); });
    } catch (py::error_already_set&) {
        // a host without signal support keeps the signals' own defaults
    }
}

}  // namespace

void install_interrupt_check() {
    interrupt::check_hook().set(check_python_signals);
    // Only the main thread runs Python's signal handlers. Imported elsewhere, the main thread names
    // itself at its next chance to run a pending call.
    if (_PyOS_IsMainThread()) {
        watch_this_thread();
        catch_exit_signals_here();
    } else {
        Py_AddPendingCall(
            [](void*) {
                watch_this_thread();
                catch_exit_signals_here();
                return 0;
            },
            nullptr);
    }
}

std::string& import_failure() {
    static std::string& line = *new std::string;
    return line;
}

void init_package(py::module_& package) {
    package.attr("__path__") = py::list();  // a package: `import corvel.config` works
    install_error_translation();
    install_console_and_exit();
    install_console_stream(package);
    install_interrupt_check();
}

// --- PyCallback ----------------------------------------------------------------------------------

// What cannot be given back to Python: the reference is left to the interpreter, which is ending or
// cannot take it now, and only the holder is freed (release() leaves the object's count untouched).
namespace {
void abandon_python_object(py::object* obj) noexcept {
    (void)obj->release();
    delete obj;
}
}  // namespace

void release_python_object(py::object* obj) noexcept {
    if (obj == nullptr) return;
    if (console::is_host_closing() || !Py_IsInitialized()) {  // never touch a dying host
        abandon_python_object(obj);
        return;
    }
    if (PyGILState_Check()) {
        py::error_scope keep;
        delete obj;
        return;
    }
    auto drop = [](void* raw) -> int {
        delete static_cast<py::object*>(raw);
        return 0;
    };
    if (Py_AddPendingCall(drop, obj) == 0) return;
    // The interpreter's queue is full: leaving one reference beats risking a lock-order deadlock.
    abandon_python_object(obj);
}

PyCallback::PyCallback(py::object fn) {
    if (!fn || fn.is_none()) return;
    fn_ = std::shared_ptr<py::object>(new py::object(std::move(fn)), release_python_object);
}

const py::object& PyCallback::object() const {
    static const py::object& none = *new py::object();
    return fn_ ? *fn_ : none;
}

void PyCallback::check_callable() const {
    if (!fn_) throw corvel::RuntimeError("no Python callable");
    if (console::is_host_closing()) throw corvel::RuntimeError("Python host is closing");
}

}  // namespace corvel::binding
