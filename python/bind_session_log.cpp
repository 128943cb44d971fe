// corvel.session_log: the run bracket (begin, end), the open files' paths, the console tee object
// that stands in for sys.stdout and sys.stderr, and the exit routine.
//
// Lock order: the interpreter lock before the session-log lock. The tee mirrors with the interpreter
// lock held, so begin, end and the exit routine run with it released (begin's tee installer takes it
// again only after the session-log lock is free).
#include <dlfcn.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "binding.h"
#include "session_log/console_tee.h"
#include "session_log/session_log.h"

namespace py = pybind11;
namespace sl = corvel::session_log;

namespace corvel::binding {

namespace {

// Python text as UTF-8; characters UTF-8 cannot hold (lone surrogates) become "?".
std::optional<std::string> utf8_of(const py::handle& s) {
    PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "replace");
    if (b == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::string out(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
    Py_DECREF(b);
    return out;
}

bool is_ordinary(py::error_already_set& e) { return e.matches(PyExc_Exception); }

// The stream object put in place of sys.stdout / sys.stderr: writes go on to the wrapped stream
// unchanged (the original object, so nothing is lost in conversion), and a UTF-8 copy goes to the
// C++ tee for the session log.
struct PyTee {
    py::object inner;
    std::shared_ptr<sl::ConsoleTee> tee;

    py::int_ write(const py::object& s) {
        try {
            inner.attr("write")(s);
        } catch (py::error_already_set& e) {
            if (!is_ordinary(e)) throw;  // Ctrl+C and exit requests are not console faults
        }
        long n = 0;
        if (PyUnicode_Check(s.ptr())) {
            if (auto text = utf8_of(s)) tee->mirror(*text);
            n = static_cast<long>(PyUnicode_GET_LENGTH(s.ptr()));
        } else {
            try {
                n = py::bool_(s) ? static_cast<long>(py::len(s)) : 0;
            } catch (py::error_already_set& e) {
                if (!is_ordinary(e)) throw;
                n = 0;
            }
        }
        return py::int_(n);
    }

    void flush() {
        try {
            inner.attr("flush")();
        } catch (py::error_already_set& e) {
            if (!is_ordinary(e)) throw;
        }
    }

    bool isatty() {
        try {
            return py::bool_(inner.attr("isatty")());
        } catch (py::error_already_set& e) {
            if (!is_ordinary(e)) throw;
            return false;
        }
    }
};

// Wraps whatever stands in sys.stdout and sys.stderr now. Runs on begin's thread without the
// session-log lock; takes the interpreter lock itself.
std::vector<std::shared_ptr<sl::ConsoleTee>> install_tees() {
    corvel::binding::HostEntry entry;
    if (!entry) return {};
    py::gil_scoped_acquire gil;
    py::error_scope keep;
    try {
        py::module_ sys = py::module_::import("sys");
        py::object out = py::getattr(sys, "stdout", py::none());
        py::object err = py::getattr(sys, "stderr", py::none());
        auto tout = std::make_shared<sl::ConsoleTee>();
        auto terr = std::make_shared<sl::ConsoleTee>();
        py::object pout = py::cast(PyTee{out, tout});
        py::object perr = py::cast(PyTee{err, terr});
        sys.attr("stdout") = pout;
        sys.attr("stderr") = perr;
        return {tout, terr};
    } catch (py::error_already_set&) {
        return {};
    }
}

// The loaded extension module file: its modification time stamps the running code.
std::optional<std::filesystem::path> extension_file() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&install_tees), &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0') {
        return std::nullopt;
    }
    std::error_code ec;
    auto p = std::filesystem::absolute(info.dli_fname, ec);
    if (ec) return std::filesystem::path(info.dli_fname);
    return p;
}

std::optional<std::string> script_name_of(const py::object& name) {
    if (name.is_none()) return std::nullopt;
    return utf8_of(py::str(name)).value_or(std::string());
}

}  // namespace

void bind_session_log(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "session_log",
                                        "One dated session log and one speech transcript per run, under logs.");

    py::class_<PyTee>(m, "_Tee", "Console stream that copies every complete line into the open session log.")
        .def("write", &PyTee::write, py::arg("s"))
        .def("flush", &PyTee::flush)
        .def("isatty", &PyTee::isatty)
        .def_property_readonly("_inner", [](const PyTee& t) { return t.inner; })
        .def("__getattr__", [](const PyTee& t, const py::str& name) { return t.inner.attr(name); });

    m.def(
        "begin",
        [](const py::object& script_name) {
            std::optional<std::string> name = script_name_of(script_name);
            corvel::binding::ScopedRelease nogil;
            std::optional<std::string_view> view;
            if (name) view = *name;
            return sl::begin(view);
        },
        py::arg("script_name") = py::none(),
        "Close the previous run, prune old day folders, open this run's session log and transcript; returns "
        "the session log's path or None.");
    m.def("end", &sl::end, corvel::binding::release_gil(),
          "Write the logger's tail and close this run's files.");
    m.def("current_path", &sl::current_path, "Path of the open session log, or None.");
    m.def("current_speech_path", &sl::current_speech_path, "Path of the open speech transcript, or None.");
    m.def(
        "speech_line", [](const std::string& text) { sl::speech_line(text); }, py::arg("text"),
        corvel::binding::release_gil(), "Append one utterance to the open speech transcript.");

    // Fixed at load, as the module's state is: the logs folder, the running code's time, the tee
    // installer and the exit routine.
    (void)sl::detail::logs_dir();
    if (auto file = extension_file()) sl::set_code_file(*file);
    sl::set_tee_installer(install_tees);
    // Registered after the console's own exit routine, so it runs before it (last in, first out)
    // while the console still delivers to the tee.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        corvel::binding::ScopedRelease nogil;
        sl::atexit_close();
    }));
}

}  // namespace corvel::binding
