// The one place errors cross between C++ and Python.
#include <climits>
#include <string>

#include "base/console.h"
#include "base/errors.h"
#include "base/regex.h"
#include "binding.h"
#include "config/ini.h"
#include "runtime.h"

namespace corvel::binding {

namespace {

// A Python exception carried through C++ inside a ForeignError: one tuple (type, value, traceback),
// released from whatever thread drops the last copy without waiting for the interpreter lock.
struct PyErrorPayload {
    static constexpr unsigned kTag = 0x70794552u;
    unsigned tag = kTag;
    py::object* parts = nullptr;

    ~PyErrorPayload() { release_python_object(parts); }
};

std::shared_ptr<void> make_payload(py::error_already_set& e) {
    py::object trace = e.trace() ? e.trace() : py::none();
    auto* parts = new py::object(py::make_tuple(e.type(), e.value(), trace));
    return std::shared_ptr<void>(new PyErrorPayload{PyErrorPayload::kTag, parts},
                                 [](void* raw) { delete static_cast<PyErrorPayload*>(raw); });
}

std::string safe_text(const py::handle& obj, bool use_repr) {
    try {
        return py::cast<std::string>(use_repr ? py::repr(obj) : py::str(obj));
    } catch (py::error_already_set&) {
        return use_repr ? "<unprintable object>" : "<exception str() failed>";
    } catch (const py::cast_error&) {
        return "<unprintable object>";
    }
}

std::string format_traceback(py::error_already_set& e) {
    try {
        py::object trace = e.trace() ? e.trace() : py::none();
        py::object lines = py::module_::import("traceback").attr("format_exception")(e.type(), e.value(), trace);
        std::string text = py::cast<std::string>(py::str("").attr("join")(lines));
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    } catch (py::error_already_set&) {
        return {};
    } catch (const py::cast_error&) {
        return {};
    }
}

void raise_builtin(const std::string& kind, const std::string& message) {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    PyObject* type = builtins ? PyDict_GetItemString(builtins, kind.c_str()) : nullptr;
    if (type && PyExceptionClass_Check(type)) {
        py::str text(message);
        PyErr_SetObject(type, text.ptr());
        return;
    }
    std::string text = kind.empty() ? message : kind + ": " + message;
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
}

void raise_system_exit(const ScriptExit& e) {
    py::object arg = e.message.empty() ? py::object(py::int_(e.code)) : py::object(py::str(e.message));
    PyErr_SetObject(PyExc_SystemExit, arg.ptr());
}

// Python's fields back from the message shape when the thrower gave only the message.
bool decode_error_fields(const std::string& message, UnicodeDecodeError& out) {
    static const Regex kOne(R"('(?P<enc>[^']*)' codec can't decode byte 0x(?P<b>[0-9a-f]{2}) in position (?P<at>\d+): (?P<why>.*)\Z)", Regex::DOTALL);
    static const Regex kSpan(R"('(?P<enc>[^']*)' codec can't decode bytes in position (?P<at>\d+)-(?P<last>\d+): (?P<why>.*)\Z)", Regex::DOTALL);
    try {
        if (auto m = kOne.match(message)) {
            out.encoding = m->group("enc");
            out.start = std::stol(m->group("at"));
            out.end = out.start + 1;
            out.object.assign(static_cast<size_t>(out.end), '\0');
            out.object[static_cast<size_t>(out.start)] = static_cast<char>(std::stoi(m->group("b"), nullptr, 16));
            out.reason = m->group("why");
            return true;
        }
        if (auto m = kSpan.match(message)) {
            out.encoding = m->group("enc");
            out.start = std::stol(m->group("at"));
            out.end = std::stol(m->group("last")) + 1;
            if (out.end <= out.start) return false;
            out.object.assign(static_cast<size_t>(out.end), '\0');
            out.reason = m->group("why");
            return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

void raise_unicode_decode(const UnicodeDecodeError& e) {
    UnicodeDecodeError fields = e;
    if (!fields.has_details && !decode_error_fields(e.what(), fields)) {
        PyErr_SetString(PyExc_ValueError, e.what());  // still the right family of error
        return;
    }
    PyObject* exc = PyUnicodeDecodeError_Create(fields.encoding.c_str(), fields.object.data(),
                                                static_cast<Py_ssize_t>(fields.object.size()),
                                                static_cast<Py_ssize_t>(fields.start),
                                                static_cast<Py_ssize_t>(fields.end), fields.reason.c_str());
    if (!exc) return;  // the failure to build it is the error now
    PyErr_SetObject(PyExc_UnicodeDecodeError, exc);
    Py_DECREF(exc);
}

bool restore_payload(const ForeignError& e) {
    auto* p = static_cast<PyErrorPayload*>(e.payload().get());
    if (!p || p->tag != PyErrorPayload::kTag || !p->parts) return false;
    py::tuple parts = p->parts->cast<py::tuple>();
    py::object type = parts[0], value = parts[1], trace = parts[2];
    PyErr_Restore(type.inc_ref().ptr(), value.inc_ref().ptr(), trace.is_none() ? nullptr : trace.inc_ref().ptr());
    return true;
}

}  // namespace

// Dialect errors become configparser's own exception classes, with configparser's own messages.
void set_ini_error(const config::IniError& e) {
    py::module_ cp = py::module_::import("configparser");
    py::object exc;
    const std::string& kind = e.kind();
    if (kind == "UnicodeDecodeError") {  // bytes that are not UTF-8: the decoder's own error
        raise_unicode_decode(UnicodeDecodeError(e.what()));
        return;
    }
    if (kind == "DuplicateSectionError") {
        exc = cp.attr("DuplicateSectionError")(e.section, e.source(), e.lineno);
    } else if (kind == "DuplicateOptionError") {
        exc = cp.attr("DuplicateOptionError")(e.section, e.option, e.source(), e.lineno);
    } else if (kind == "MissingSectionHeaderError") {
        exc = cp.attr("MissingSectionHeaderError")(e.source(), e.lineno, e.line);
    } else {
        exc = cp.attr("ParsingError")(e.source());
        py::list errors = exc.attr("errors");
        for (const auto& bad : e.errors) errors.append(py::make_tuple(bad.lineno, bad.line));
        exc.attr("message") = py::str(e.what());
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
}

namespace {

// Sets the Python error for a C++ error; rethrows what it does not know.
void translate(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HostInterrupt& e) {
        if (!restore_payload(e.error)) raise_builtin(e.error.kind(), e.error.what());
    } catch (const ScriptExit& e) {
        raise_system_exit(e);
    } catch (const ForeignError& e) {
        if (!restore_payload(e)) raise_builtin(e.kind(), e.what());
    } catch (const UnicodeDecodeError& e) {
        raise_unicode_decode(e);
    } catch (const config::IniError& e) {  // a settings load inside another call (start's)
        set_ini_error(e);
    } catch (const Error& e) {
        raise_builtin(e.kind(), e.what());
    }
}

}  // namespace

void rethrow_python_error(py::error_already_set& e) {
    if (e.matches(PyExc_SystemExit)) {
        py::object code = py::none();
        try {
            code = e.value().attr("code");
        } catch (py::error_already_set&) {
        }
        if (code.is_none()) throw ScriptExit{"", 0};
        if (PyLong_Check(code.ptr())) {
            int overflow = 0;
            long v = PyLong_AsLongAndOverflow(code.ptr(), &overflow);
            if (overflow != 0 || v > INT_MAX || v < INT_MIN) v = 1;
            throw ScriptExit{"", static_cast<int>(v)};
        }
        // sys.exit("text"): Python prints the text and exits with status 1.
        throw ScriptExit{safe_text(code, false), 1};
    }
    std::string kind = "Exception";
    try {
        kind = py::cast<std::string>(e.type().attr("__name__"));
    } catch (py::error_already_set&) {
    } catch (const py::cast_error&) {
    }
    std::string message = safe_text(e.value(), false);
    std::string printable = safe_text(e.value(), true);
    std::string traceback = format_traceback(e);
    ForeignError error(std::move(kind), message, std::move(traceback), make_payload(e), std::move(printable));
    // KeyboardInterrupt, GeneratorExit and the like are no Exception in Python: no "ignore ordinary
    // errors" site may swallow them, so they cross C++ as the host's interrupt, unchanged.
    if (!e.matches(PyExc_Exception)) throw HostInterrupt(std::move(error));
    throw error;
}

void set_python_error_from_current() {
    auto error = std::current_exception();
    if (!error) return;
    try {
        translate(error);
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Caught an unknown exception!");
    }
}

void install_error_translation() {
    // Others (std::exception and pybind11's own) fall through to pybind11's translator.
    py::register_local_exception_translator([](std::exception_ptr p) {
        if (p) translate(p);
    });
}

}  // namespace corvel::binding
