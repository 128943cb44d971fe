// corvel._root and corvel._version: the root folder and the build version.
#include <filesystem>
#include <string>

#include "binding.h"
#include "root/root.h"
#include "version/version.h"

namespace py = pybind11;

namespace corvel::binding {

namespace {

// The host's first argument (the launch script), as bytes; "" when sys.argv is missing or empty.
std::string host_argv0() {
    py::module_ sys = py::module_::import("sys");
    if (!py::hasattr(sys, "argv")) return {};
    py::object argv = sys.attr("argv");
    if (!py::isinstance<py::list>(argv) || py::len(argv) == 0) return {};
    py::object first = argv[py::int_(0)];
    if (!py::isinstance<py::str>(first) && !py::isinstance<py::bytes>(first)) return {};
    return py::module_::import("os").attr("fsencode")(first).cast<std::string>();
}

py::str fs_text(const std::filesystem::path& p) {
    PyObject* s = PyUnicode_DecodeFSDefault(p.c_str());
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

}  // namespace

void bind_root(py::module_& pkg) {
    // The extension module file lies directly in the root folder (the packaged layout), so the
    // folder of this very binary is the package parent folder.
    auto folder = corvel::root::binary_folder_of(reinterpret_cast<const void*>(&bind_root));
    const std::filesystem::path& fixed = corvel::root::init(folder.value_or(std::filesystem::current_path()), host_argv0());

    auto m = corvel::binding::submodule(pkg, "_root", "The root folder, found once when corvel is imported.");
    m.attr("_MARKER") = corvel::root::MARKER;
    m.attr("BOT_ROOT") = fs_text(fixed);
}

void bind_version(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "_version", "The build's calendar version.");
    m.attr("BOT_VERSION") = corvel::version::BOT_VERSION;
}

}  // namespace corvel::binding
