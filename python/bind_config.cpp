// corvel.config: the settings store, and the package's cfg_* names for farm scripts.
//
// load() returns a dict snapshot of the live settings rather than the live map itself: the map is
// shared with C++ threads and guarded there, so Python gets a copy (changes go through set()).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "base/errors.h"
#include "config/config.h"
#include "package/run_control.h"

namespace py = pybind11;
namespace config = corvel::config;

namespace corvel::binding {

namespace {

bool truth(py::handle h) {
    int r = PyObject_IsTrue(h.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// A Python value as the store sees it. Anything beyond none, bool, int, float and str is carried as
// its str() -- the same text Python would have formed from it.
config::Value to_value(py::handle h, bool big_int_as_double = false) {
    if (h.is_none()) return std::monostate{};
    if (PyBool_Check(h.ptr())) return h.ptr() == Py_True;
    if (PyLong_Check(h.ptr())) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (!overflow) return static_cast<int64_t>(v);
        if (big_int_as_double) {
            double d = PyLong_AsDouble(h.ptr());
            if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            return d;
        }
        return py::str(h).cast<std::string>();
    }
    if (PyFloat_Check(h.ptr())) return PyFloat_AsDouble(h.ptr());
    if (PyUnicode_Check(h.ptr())) return h.cast<std::string>();
    return py::str(h).cast<std::string>();
}

py::object from_value(const config::Value& v) {
    struct Visitor {
        py::object operator()(std::monostate) const { return py::none(); }
        py::object operator()(bool b) const { return py::bool_(b); }
        py::object operator()(int64_t i) const { return py::int_(i); }
        py::object operator()(double d) const { return py::float_(d); }
        py::object operator()(const std::string& s) const { return py::str(s); }
        py::object operator()(const config::List& l) const {
            py::list out;
            for (const auto& s : l) out.append(py::str(s));
            return out;
        }
    };
    return std::visit(Visitor{}, v);
}

py::dict to_dict(const config::Settings& settings) {
    py::dict d;
    for (const auto& [k, v] : settings.items()) d[py::str(k)] = py::str(v);
    return d;
}

// str, bytes or os.PathLike -> a file-system path (bytes as the OS sees them).
std::filesystem::path to_path(py::handle h) {
    py::object os = py::module_::import("os");
    return std::filesystem::path(os.attr("fsencode")(os.attr("fspath")(h)).cast<std::string>());
}

[[noreturn]] void raise_ini_error(const config::IniError& e) {
    set_ini_error(e);
    throw py::error_already_set();
}

py::dict load(py::object character_cfg) {
    std::optional<std::string> profile;
    if (!character_cfg.is_none()) profile = to_path(character_cfg).string();
    try {
        config::Settings snapshot;
        {
            corvel::binding::ScopedRelease nogil;
            snapshot = config::load(profile);
        }
        return to_dict(snapshot);
    } catch (const config::IniError& e) {
        raise_ini_error(e);
    }
}

py::object get_list(const std::string& key, const std::string& sep, py::object fallback, py::object cast,
                    bool autodetect) {
    // Only the fallback's truth matters to the store; the object itself is what comes back.
    const config::Value fb = fallback.is_none() ? config::Value() : config::Value(truth(fallback));
    std::vector<py::object> converted;
    config::Cast c;
    if (!cast.is_none() && truth(cast)) {
        c = [&](const std::string& item) -> config::Value {
            try {
                converted.push_back(cast(py::str(item)));
            } catch (py::error_already_set& e) {
                // The store decides what a failed conversion means; other errors pass unchanged.
                if (e.matches(PyExc_ValueError)) throw corvel::ValueError(py::str(e.value()).cast<std::string>());
                if (e.matches(PyExc_TypeError)) throw corvel::TypeError(py::str(e.value()).cast<std::string>());
                throw;
            }
            return std::monostate{};
        };
    }
    auto items = config::store().get_list_value(key, sep, fb, c, autodetect);
    if (!items) return fallback;
    py::list out;
    if (c) {
        for (auto& obj : converted) out.append(obj);
    } else {
        for (const auto& item : *items) out.append(from_value(item));
    }
    return out;
}

}  // namespace

void bind_config(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "config", "Settings from config.ini and the character profile.");

    m.def("load", &load, py::arg("character_cfg") = py::none(),
          "Rebuild the settings from config.ini and the optional profile; returns a dict snapshot.");
    m.def(
        "re_split_list",
        [](py::object value) {
            py::list out;
            if (value.is_none()) return out;
            for (const auto& s : config::re_split_list(value.cast<std::string>())) out.append(py::str(s));
            return out;
        },
        py::arg("value"));
    m.def(
        "get",
        [](const std::string& key, py::object fallback) -> py::object {
            auto v = config::get(key);
            if (!v) return fallback;
            return py::str(*v);
        },
        py::arg("key"), py::arg("fallback") = py::none());
    m.def(
        "get_int",
        [](const std::string& key, py::object fallback) -> py::object {
            auto r = config::store().get_int_value(key, to_value(fallback));
            return r ? from_value(*r) : fallback;
        },
        py::arg("key"), py::arg("fallback") = 0);
    m.def(
        "get_float",
        [](const std::string& key, py::object fallback) -> py::object {
            auto r = config::store().get_float_value(key, to_value(fallback));
            return r ? from_value(*r) : fallback;
        },
        py::arg("key"), py::arg("fallback") = 0.0);
    m.def(
        "get_bool",
        [](const std::string& key, py::object fallback) {
            return config::store().get_bool_value(key, to_value(fallback));
        },
        py::arg("key"), py::arg("fallback") = false);
    m.def("get_list", &get_list, py::arg("key"), py::arg("sep") = "|", py::arg("fallback") = py::none(),
          py::arg("cast") = py::none(), py::arg("autodetect") = true);
    m.def(
        "parse_hours",
        [](py::object value, py::object fallback) -> py::object {
            auto r = config::parse_hours_value(to_value(value, true));
            return r ? py::object(py::float_(*r)) : fallback;
        },
        py::arg("value"), py::arg("fallback") = 0.0);
    m.def(
        "get_hours",
        [](const std::string& key, py::object fallback) -> py::object {
            auto r = config::store().get_hours_value(key);
            return r ? py::object(py::float_(*r)) : fallback;
        },
        py::arg("key"), py::arg("fallback") = 0.0);
    m.def(
        "set", [](const std::string& key, py::object value) { config::set(key, to_value(value)); }, py::arg("key"),
        py::arg("value"));
    m.def(
        "save_key",
        [](const std::string& key, py::object value, const std::string& section, py::object path) {
            const config::Value v = to_value(value);
            std::optional<std::filesystem::path> target;
            if (!path.is_none()) target = to_path(path);
            corvel::binding::ScopedRelease nogil;
            return config::save_key(key, v, section, target);
        },
        py::arg("key"), py::arg("value"), py::arg("section"), py::arg("path") = py::none());
    m.def(
        "read_file",
        [](py::object path) {
            const std::filesystem::path p = to_path(path);
            config::Settings flat;
            {
                corvel::binding::ScopedRelease nogil;
                flat = config::read_file(p);
            }
            return to_dict(flat);
        },
        py::arg("path"));
    m.attr("MAX_ATTACK_SKILLS") = config::MAX_ATTACK_SKILLS;

    // The script API's names for the same functions (the very same objects).
    pkg.attr("cfg_get") = m.attr("get");
    pkg.attr("cfg_int") = m.attr("get_int");
    pkg.attr("cfg_float") = m.attr("get_float");
    pkg.attr("cfg_bool") = m.attr("get_bool");
    pkg.attr("cfg_list") = m.attr("get_list");
    pkg.attr("cfg_set") = m.attr("set");
    pkg.attr("cfg_load") = m.attr("load");

    // The global settings are there for everything imported after this module. A file that breaks
    // the dialect fails the import with the reader's error, said first in one line.
    try {
        corvel::binding::ScopedRelease nogil;
        config::load();
    } catch (const config::IniError& e) {
        {
            corvel::binding::ScopedRelease nogil;
            import_failure() = package::say_unreadable_settings(e);
        }
        raise_ini_error(e);
    }
}

}  // namespace corvel::binding
