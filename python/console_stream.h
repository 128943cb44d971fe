#pragma once
// The console stream that stands in sys.stdout from import on (binding-internal).
#include <pybind11/pybind11.h>

namespace corvel::binding {

// Wraps sys.stdout in the console stream and installs the console's line gate. Called once by the
// package init, holding the interpreter lock.
void install_console_stream(pybind11::module_& package);

// Registers, with Python's atexit, the end of every line the script left unfinished: it will never end,
// and the modules' exit routines, which run after this one, flush their last lines. Called last in the
// package init, so it runs before every exit routine of the package.
void release_unfinished_lines_at_exit();

// Marks the calling thread's writes as the system's console text for its lifetime: the console stream
// forwards them without counting them as the script's lines.
class SystemText {
public:
    SystemText();
    ~SystemText();
    SystemText(const SystemText&) = delete;
    SystemText& operator=(const SystemText&) = delete;

private:
    bool outer_;
};

}  // namespace corvel::binding
