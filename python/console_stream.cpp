// The stream put in sys.stdout at import: the script's writes go on unchanged to the stream it wraps,
// and it keeps which threads have begun a line and not ended it. A print is two writes (the text, then
// its end), and the stream may let the interpreter lock go between them (an unbuffered stdout writes
// each piece with its own system call); console text of the system's threads waits for that line end
// (console::set_line_gate), so it never lands inside the script's line.
#include "console_stream.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/console.h"

namespace py = pybind11;

namespace corvel::binding {

namespace {

// A line the script has begun holds console text back until its end or until the script flushes it:
// input() and a progress line flush what they leave unfinished, and then wait for the user or for work,
// not for the rest of a print. A print's pieces never flush between them, but on a busy computer the
// script's thread can wait over a second for the interpreter lock between its text and its end. This
// bounds the hold for a thread that ended mid-line without a flush.
constexpr double kUnfinishedLineHold = 5.0;

using Steady = std::chrono::steady_clock;

struct UnfinishedLines {
    std::mutex m;  // leaf: nothing else is taken, nothing called, while it is held
    std::unordered_map<std::thread::id, Steady::time_point> since;
};

UnfinishedLines& unfinished() {
    static UnfinishedLines& u = *new UnfinishedLines;  // asked by C++ threads until the process ends
    return u;
}

thread_local bool tl_system_text = false;

// Begun: kept with the time the line began (a line already begun keeps its first time).
void line_begun() {
    UnfinishedLines& u = unfinished();
    std::lock_guard g(u.m);
    u.since.try_emplace(std::this_thread::get_id(), Steady::now());
}

// True when the calling thread had a line under way.
bool line_done() {
    UnfinishedLines& u = unfinished();
    std::lock_guard g(u.m);
    return u.since.erase(std::this_thread::get_id()) != 0;
}

// The console's gate: how long another thread's unfinished line may still hold text back.
double hold_for_other_lines() noexcept {
    UnfinishedLines& u = unfinished();
    const auto me = std::this_thread::get_id();
    const auto now = Steady::now();
    double hold = 0.0;
    std::lock_guard g(u.m);
    for (auto it = u.since.begin(); it != u.since.end();) {
        const double left = kUnfinishedLineHold - std::chrono::duration<double>(now - it->second).count();
        if (left <= 0.0) {
            it = u.since.erase(it);  // a prompt, or a thread that ended mid-line: it holds nothing now
            continue;
        }
        if (it->first != me) hold = std::max(hold, left);
        ++it;
    }
    return hold;
}

struct ConsoleStream {
    py::object inner;

    py::object write(const py::object& s) {
        if (tl_system_text || !PyUnicode_Check(s.ptr())) return inner.attr("write")(s);
        const Py_ssize_t n = PyUnicode_GET_LENGTH(s.ptr());
        if (n == 0) return inner.attr("write")(s);
        const bool ends_line = PyUnicode_READ_CHAR(s.ptr(), n - 1) == '\n';
        // Marked before the text goes out: the write itself may let the interpreter lock go once the
        // text is out, and the line must already count as under way then.
        if (!ends_line) line_begun();
        struct EndAfter {
            bool ends;
            ~EndAfter() {
                if (ends && line_done()) console::line_ended();
            }
        } end_after{ends_line};
        return inner.attr("write")(s);
    }

    void writelines(const py::iterable& lines) {
        for (const py::handle& line : lines) write(py::reinterpret_borrow<py::object>(line));
    }
};

}  // namespace

void release_unfinished_lines_at_exit() {
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        {
            UnfinishedLines& u = unfinished();
            std::lock_guard g(u.m);
            u.since.clear();
        }
        console::line_ended();
    }));
}

SystemText::SystemText() : outer_(tl_system_text) { tl_system_text = true; }
SystemText::~SystemText() { tl_system_text = outer_; }

void install_console_stream(py::module_& package) {
    py::class_<ConsoleStream>(package, "_ConsoleStream",
                              "sys.stdout as the script sees it: writes go on unchanged to the stream it wraps; "
                              "the system's console lines wait for the end of a line the script has begun.")
        .def("write", &ConsoleStream::write, py::arg("s"))
        .def("writelines", &ConsoleStream::writelines, py::arg("lines"))
        .def("flush",
             [](const ConsoleStream& c) {
                 // A line flushed unfinished waits for input or for work: console text goes on.
                 if (!tl_system_text && line_done()) console::line_ended();
                 return c.inner.attr("flush")();
             })
        .def_property_readonly("_inner", [](const ConsoleStream& c) { return c.inner; })
        .def("__getattr__", [](const ConsoleStream& c, const py::str& name) { return c.inner.attr(name); });
    console::set_line_gate(hold_for_other_lines);
    py::module_ sys = py::module_::import("sys");
    py::object out = py::getattr(sys, "stdout", py::none());
    if (out.is_none()) return;  // no console stream: the console writes to fd 1
    sys.attr("stdout") = py::cast(ConsoleStream{out});
}

}  // namespace corvel::binding
