// corvel.updater: the update offer staged for the launcher, and what waits. Records cross as JSON
// text and are parsed on the Python side.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <optional>
#include <string>

#include "binding.h"
#include "cloud/client.h"
#include "root/root.h"
#include "updater/updater.h"

namespace py = pybind11;

namespace corvel::binding {

namespace {

py::object updater_json_value(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

}  // namespace

void bind_updater(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "updater", "Newer builds downloaded, verified and staged.");
    namespace updater = corvel::updater;

    m.attr("PENDING_NAME") = updater::PENDING_NAME;
    m.def("staging_dir", &updater::staging_dir);
    m.def("enabled", &updater::enabled);
    m.def("current_version", &updater::current_version);
    m.def("_root", [] { return corvel::root::bot_root(); });
    m.def("_newer", &updater::newer, py::arg("latest"), py::arg("have"));
    m.def(
        "check_and_stage",
        [](const py::object& hello) {
            // The answer as hello() returned it; a value that is no record fails here, to the caller.
            if (!py::isinstance<py::dict>(hello)) throw py::type_error("the check-in answer must be a dict");
            const std::string text = py::module_::import("json").attr("dumps")(hello).cast<std::string>();
            const corvel::cloud::HelloAnswer answer =
                corvel::cloud::detail::answer_of(corvel::cloud::ojson::parse(text));
            bool staged = false;
            {
                ScopedRelease nogil;
                staged = updater::check_and_stage(answer);
            }
            corvel::console::deliver_pending();
            return staged;
        },
        py::arg("hello"));
    m.def("pending", []() -> py::object {
        std::optional<std::string> text;
        {
            ScopedRelease nogil;
            if (const auto marker = updater::pending()) text = corvel::cloud::json_text(*marker);
        }
        if (!text) return py::none();
        return updater_json_value(*text);
    });
}

}  // namespace corvel::binding
