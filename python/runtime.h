#pragma once
// Runtime hooks the package init installs (binding-internal).
#include <pybind11/pybind11.h>

namespace corvel::binding {

// Drops a Python object from any thread without ever waiting for the interpreter lock there (the
// thread may hold C++ locks): at once when this thread holds the lock, else handed to the interpreter
// to drop at its next chance. Once the host is closing the object is left alone.
void release_python_object(pybind11::object* obj) noexcept;

void install_error_translation();
// Console sink to sys.stdout, the inline check and the exit routine.
void install_console_and_exit();
// The interrupt check for C++ waits on the main thread: Ctrl-C ends a timewait or a request.
void install_interrupt_check();

}  // namespace corvel::binding
