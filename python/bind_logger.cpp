// corvel.logger: the one logger, as farm scripts and the Python side of the system call it.
//
// A message of any kind is logged in its str() form. log_changed compares values through a stable
// text key made here, which follows Python equality for the values callers pass: None, booleans and
// numbers (True == 1 == 1.0), text, and tuples or lists of these (a tuple never equals a list). Any
// other object is compared by its repr(), so two such objects are "unchanged" when their repr()
// texts are the same. NaN, which never equals itself in Python, counts as unchanged here.
//
// The calls keep the interpreter lock: they never wait long (the logger's lock guards one file append
// and is never held while waiting for anything), and a caller holding the interpreter lock delivers
// its console lines itself, so they come out in order with the script's own prints.
#include <cmath>
#include <optional>
#include <string>

#include "binding.h"
#include "logger/logger.h"

namespace py = pybind11;
namespace logger = corvel::logger;

namespace corvel::binding {

namespace {

std::string text_of(py::handle h) { return py::str(h).cast<std::string>(); }

std::string tag_of(py::handle h) { return h.is_none() ? std::string() : text_of(h); }

// A level as Python would compare it with the threshold: a name, or a number (a fraction compares
// like the next whole number above it, since the thresholds are whole numbers).
logger::Level level_of(py::handle h) {
    if (PyUnicode_Check(h.ptr())) return logger::Level(h.cast<std::string>());
    if (PyFloat_Check(h.ptr())) {
        const double d = PyFloat_AsDouble(h.ptr());
        if (std::isnan(d)) return logger::Level(1 << 30);  // never shown, as nan <= t is false
        if (d > 1e9) return logger::Level(1 << 30);
        if (d < -1e9) return logger::Level(-(1 << 30));
        return logger::Level(static_cast<int>(std::ceil(d)));
    }
    if (PyLong_Check(h.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow > 0 || v > (1 << 30)) return logger::Level(1 << 30);
        if (overflow < 0 || v < -(1 << 30)) return logger::Level(-(1 << 30));
        return logger::Level(static_cast<int>(v));
    }
    throw py::type_error("level must be a level number or a level name, not " +
                         std::string(Py_TYPE(h.ptr())->tp_name));
}

// The stable key of log_changed's value (see the top of this file).
std::string value_key(py::handle h) {
    if (h.is_none()) return "None";
    if (PyBool_Check(h.ptr())) return h.ptr() == Py_True ? "1" : "0";
    if (PyLong_Check(h.ptr())) return text_of(h);
    if (PyFloat_Check(h.ptr())) {
        const double d = PyFloat_AsDouble(h.ptr());
        if (std::isfinite(d) && d == std::floor(d)) return text_of(py::int_(py::reinterpret_borrow<py::object>(h)));
        return py::repr(h).cast<std::string>();
    }
    if (PyUnicode_Check(h.ptr())) return py::repr(h).cast<std::string>();
    const bool is_tuple = PyTuple_Check(h.ptr()), is_list = PyList_Check(h.ptr());
    if (is_tuple || is_list) {
        std::string key = is_tuple ? "(" : "[";
        bool first = true;
        for (py::handle item : py::reinterpret_borrow<py::iterable>(h)) {
            if (!first) key += ", ";
            first = false;
            key += value_key(item);
        }
        return key + (is_tuple ? ")" : "]");
    }
    return std::string(Py_TYPE(h.ptr())->tp_name) + ":" + py::repr(h).cast<std::string>();
}

logger::Speak speak_of(bool also_speak, py::handle speak_text) {
    logger::Speak speak{.also_speak = also_speak};
    if (!speak_text.is_none()) speak.speak_text = text_of(speak_text);
    return speak;
}

void log(py::object tag, py::object message, bool also_speak, py::object speak_text, py::object level) {
    const std::string t = tag_of(tag), m = text_of(message);
    const logger::Speak speak = speak_of(also_speak, speak_text);
    const logger::Level lv = level_of(level);
    logger::log(t, m, speak, lv);
}

bool log_every(py::object tag, py::object message, py::object key, double gap, py::object level, bool also_speak,
               py::object speak_text) {
    const std::string t = tag_of(tag), m = text_of(message);
    const std::string k = key.is_none() ? std::string() : text_of(key);
    const logger::Speak speak = speak_of(also_speak, speak_text);
    const logger::Level lv = level_of(level);
    return logger::log_every(t, m, k, gap, lv, speak);
}

bool log_changed(py::object tag, py::object message, py::object key, py::object value, double gap,
                 py::object level) {
    const std::string t = tag_of(tag), m = text_of(message), k = text_of(key), v = value_key(value);
    const logger::Level lv = level_of(level);
    return logger::log_changed(t, m, k, v, gap, lv);
}

}  // namespace

void bind_logger(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "logger",
                                        "The one logger: levels, profiles, throttled and change-only lines, "
                                        "the rotating root log corvel.log and spoken copies.");
    m.attr("ERROR") = logger::ERROR;
    m.attr("EVENT") = logger::EVENT;
    m.attr("INFO") = logger::INFO;
    m.attr("TRACE") = logger::TRACE;

    m.def("log", &log, py::arg("tag"), py::arg("message"), py::arg("also_speak") = false,
          py::arg("speak_text") = py::none(), py::arg("level") = logger::EVENT,
          "Write a line unless its level is hidden or it repeats the last line within 0.5 s.");
    m.def("log_every", &log_every, py::arg("tag"), py::arg("message"), py::arg("key") = py::none(),
          py::arg("gap") = 10.0, py::arg("level") = logger::INFO, py::arg("also_speak") = false,
          py::arg("speak_text") = py::none(),
          "At most one line per key and gap; folded calls are counted into the next line. "
          "Returns whether the line was written.");
    m.def("log_changed", &log_changed, py::arg("tag"), py::arg("message"), py::arg("key"), py::arg("value"),
          py::arg("gap") = 60.0, py::arg("level") = logger::INFO,
          "A line when the value differs from the key's last written one, or as a heartbeat once the "
          "gap has passed. Values compare by Python equality for None, numbers, text and tuples or "
          "lists of these, and by repr() otherwise. Returns whether the line was written.");
    m.def(
        "flush",
        [](const std::string& reason) { logger::flush(reason); },
        py::arg("reason") = "", "Write the repeat counts that no later line has carried yet.");
    m.def(
        "summary",
        [](int top) { return logger::summary(top); },
        py::arg("top") = 8, "One line on what throttling and the repeat drop hid this run.");
    m.def(
        "reset",
        [] { logger::reset(); },
        "Forget the throttle table, the repeat state and the cached profile.");
}

}  // namespace corvel::binding
