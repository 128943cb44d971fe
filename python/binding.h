#pragma once
// Shared pieces of the binding. Each bind_<module>.cpp registers one submodule:
//
//   static void bind(py::module_& pkg) {
//       auto m = corvel::binding::submodule(pkg, "config");
//       m.def("get", ...);
//       m.def("wait_for", &speech::wait_for, corvel::binding::release_gil());  // blocking: no GIL
//   }
//   CORVEL_BINDING(100, config, bind);
//
// Bind functions run in ascending order; the package-level names (script API) bind last.
//
// Errors cross here and nowhere else: C++ errors become Python exceptions by a translator installed at
// import (ScriptExit -> SystemExit, corvel::Error -> the builtin of its kind, a carried Python error ->
// the original exception); Python errors caught in C++ go through rethrow_python_error. Calls into
// Python from C++ threads go through PyCallback.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/errors.h"

namespace corvel::binding {

namespace py = pybind11;

using BindFn = void (*)(py::module_& package);

struct Registrar {
    Registrar(int order, const char* name, BindFn fn);
};

// Creates corvel.<name>, attaches it to the package and registers it in sys.modules.
py::module_ submodule(py::module_& package, const char* name, const char* doc = nullptr);

// Runs the registered bind functions and installs the runtime hooks (error translation, console
// sink, exit routine). Called once by the module's init.
void init_package(py::module_& package);

// --- Errors --------------------------------------------------------------------------------------

// Turns a Python error caught in C++ into the C++ error: SystemExit -> ScriptExit, anything else ->
// ForeignError(kind = type name, message = str(e), traceback, payload = the exception itself, so
// handing it back to Python re-raises the very object). Needs the interpreter lock.
[[noreturn]] void rethrow_python_error(py::error_already_set& e);

// Raises the Python exception for the C++ error being handled, as the translator does (for callers
// that must set a Python error by hand, e.g. in a C-level callback). Call inside a catch block.
void set_python_error_from_current();

// --- GIL -----------------------------------------------------------------------------------------

// Guard for bindings that block or take C++ locks: releases the interpreter lock for the call; when the
// call returns (lock re-taken) console text it queued is delivered before Python goes on, so lines keep
// their order with the script's own prints.
struct ConsoleCatchUp {
    ConsoleCatchUp() = default;
    ConsoleCatchUp(const ConsoleCatchUp&) = delete;
    ConsoleCatchUp& operator=(const ConsoleCatchUp&) = delete;
    ~ConsoleCatchUp() { corvel::console::deliver_pending(); }
};
using release_gil = py::call_guard<ConsoleCatchUp, py::gil_scoped_release>;

// A C++ thread's pass into the interpreter. Take one before acquiring the interpreter lock on a thread
// Python did not start: once the host begins to close, no pass is handed out, and the exit routine
// waits (with the lock released) until every pass already handed out is given back, so no C++ thread
// can be waiting for the lock while the interpreter finalizes.
//
//   HostEntry entry;
//   if (!entry) return;            // closing: leave Python alone
//   py::gil_scoped_acquire gil;    // declared after the pass, so released before it
class HostEntry {
public:
    HostEntry();
    ~HostEntry();
    HostEntry(const HostEntry&) = delete;
    HostEntry& operator=(const HostEntry&) = delete;
    explicit operator bool() const noexcept { return admitted_; }

private:
    bool admitted_ = false;
};

// A Python callable held by C++ and callable from any thread.
//
//   PyCallback cb{py_fn};                 // with the GIL (in a binding)
//   speech::add_handler(re, [cb](const std::string& line) { cb(line); });
//   bool ok = cb.call<bool>(1, "x");      // any thread, no C++ lock held
//
// Copies and destruction need no interpreter lock. A call takes the lock, converts arguments and the
// result, and turns a Python error into the C++ error (rethrow_python_error). Once the host is closing it
// refuses to run and throws corvel::RuntimeError("Python host is closing") -- an ordinary error.
class PyCallback {
public:
    PyCallback() = default;
    explicit PyCallback(py::object fn);  // needs the interpreter lock

    explicit operator bool() const noexcept { return static_cast<bool>(fn_); }
    // The callable itself (take the interpreter lock before using it).
    const py::object& object() const;

    template <class R = void, class... Args>
    R call(Args&&... args) const {
        check_callable();
        HostEntry entry;
        if (!entry) throw corvel::RuntimeError("Python host is closing");
        py::gil_scoped_acquire gil;
        try {
            py::object result = (*fn_)(std::forward<Args>(args)...);
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return result.template cast<R>();
            }
        } catch (py::error_already_set& e) {
            rethrow_python_error(e);
        } catch (const py::cast_error& e) {
            throw corvel::TypeError(e.what());
        }
    }

    template <class... Args>
    void operator()(Args&&... args) const {
        call<void>(std::forward<Args>(args)...);
    }

private:
    void check_callable() const;
    std::shared_ptr<py::object> fn_;
};

}  // namespace corvel::binding

#define CORVEL_BINDING_CAT2(a, b) a##b
#define CORVEL_BINDING_CAT(a, b) CORVEL_BINDING_CAT2(a, b)
#define CORVEL_BINDING(order, name, fn) \
    static ::corvel::binding::Registrar CORVEL_BINDING_CAT(corvel_binding_registrar_, name)(order, #name, fn)
