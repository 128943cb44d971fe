// corvel.report: the problem-report archive (build) and its upload (send).
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <optional>
#include <string>

#include "binding.h"
#include "report/report.h"

namespace py = pybind11;

namespace corvel::binding {

namespace {

// The description as UTF-8 text: None counts as empty, anything else as str() of it; characters
// UTF-8 cannot hold (lone surrogates) become "?".
std::string description_of(const py::object& d) {
    if (d.is_none()) return {};
    py::str s(d);
    PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "replace");
    if (b == nullptr) throw py::error_already_set();
    std::string out(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
    Py_DECREF(b);
    return out;
}

}  // namespace

void bind_report(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "report", "The problem report: report.zip in the cache folder.");

    m.def(
        "build",
        [](const py::object& description, const py::object& dest) -> py::object {
            const std::string text = description_of(description);
            const bool given = !dest.is_none() && py::bool_(dest);
            std::optional<std::filesystem::path> target;
            if (given) target = py::cast<std::filesystem::path>(py::module_::import("os").attr("fspath")(dest));
            std::filesystem::path out;
            {
                corvel::binding::ScopedRelease nogil;
                out = corvel::report::build(text, target);
            }
            corvel::console::deliver_pending();
            if (given) return dest;  // exactly as the caller gave it
            return py::cast(out);
        },
        py::arg("description"), py::arg("dest") = py::none(),
        "Write the problem-report archive and return its path (dest when given, else cache/report.zip).");

    m.def(
        "send",
        [](const py::object& description) {
            const std::string text = description_of(description);
            corvel::report::SendResult r;
            {
                corvel::binding::ScopedRelease nogil;
                r = corvel::report::send(text);
            }
            corvel::console::deliver_pending();
            py::dict out;
            out["ok"] = r.ok;
            if (r.bundle) out["bundle"] = *r.bundle;
            out["error"] = r.error;
            return out;
        },
        py::arg("description"),
        "Build the archive and upload it; returns {'ok': bool, 'bundle': path text, 'error': text}.");
}

}  // namespace corvel::binding
