// corvel.configcheck: the settings consistency check for the desktop client.
//
// check(cfg) accepts any object with get/get_int/get_bool (the settings store's meanings); its errors
// reach the caller unchanged. The check is quick and runs with the interpreter lock held.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "binding.h"
#include "configcheck/configcheck.h"

namespace py = pybind11;
namespace cc = corvel::configcheck;

namespace corvel::binding {

namespace {

class PySource final : public cc::Source {
public:
    explicit PySource(py::object cfg) : cfg_(std::move(cfg)) {}

    std::string get(const std::string& key, const std::string& fallback) override {
        py::object v = cfg_.attr("get")(key, fallback);
        if (v.is_none()) return {};
        return py::str(v).cast<std::string>();
    }
    int64_t get_int(const std::string& key, int64_t fallback) override {
        return py::int_(cfg_.attr("get_int")(key, fallback)).cast<int64_t>();
    }
    bool get_bool(const std::string& key, bool fallback) override {
        py::object v = cfg_.attr("get_bool")(key, fallback);
        const int r = PyObject_IsTrue(v.ptr());
        if (r < 0) throw py::error_already_set();
        return r == 1;
    }

private:
    py::object cfg_;
};

std::optional<PySource> source_of(const py::object& cfg) {
    if (cfg.is_none()) return std::nullopt;
    return PySource(cfg);
}

py::tuple row_tuple(const cc::Row& row) {
    py::tuple t(row.size());
    for (size_t i = 0; i < row.size(); ++i) t[i] = py::str(std::string(row[i]));
    return t;
}

}  // namespace

void bind_configcheck(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "configcheck", "Checks the settings for contradictions.");

    m.def(
        "check",
        [](const py::object& cfg) {
            auto src = source_of(cfg);
            cc::Findings f = cc::check(src ? &*src : nullptr);
            return py::make_tuple(py::cast(f.problems), py::cast(f.notes));
        },
        py::arg("cfg") = py::none());
    m.def(
        "summary",
        [](const py::object& cfg, std::optional<int64_t> limit) {
            auto src = source_of(cfg);
            return cc::summary(src ? &*src : nullptr, limit);
        },
        py::arg("cfg") = py::none(), py::arg("limit") = 3);

    m.def("_lang", &cc::lang);
    m.def("_pick", [](const std::vector<std::string>& row) {
        std::vector<std::string_view> views(row.begin(), row.end());
        return cc::pick(views);
    });
    m.def(
        "_say",
        [](const std::string& key, const py::object& values, const py::kwargs& named) {
            cc::Values v;
            auto add = [&](py::handle mapping) {
                for (auto item : py::reinterpret_borrow<py::dict>(mapping))
                    v.emplace_back(py::str(item.first).cast<std::string>(), py::str(item.second).cast<std::string>());
            };
            if (!values.is_none()) add(py::dict(values));
            add(named);
            return cc::say(key, v);
        },
        py::arg("msg_key"), py::arg("values") = py::none());

    py::tuple order(cc::ORDER.size());
    for (size_t i = 0; i < cc::ORDER.size(); ++i) order[i] = py::str(std::string(cc::ORDER[i]));
    m.attr("_ORDER") = order;
    py::list restock, keys;
    for (const auto& r : cc::restock_items()) restock.append(py::make_tuple(std::string(r.slot), row_tuple(r.label)));
    for (const auto& k : cc::key_fields()) keys.append(py::make_tuple(std::string(k.key), row_tuple(k.label)));
    m.attr("_RESTOCK_ITEMS") = restock;
    m.attr("_KEY_FIELDS") = keys;
    py::dict msg;
    for (const auto& e : cc::messages()) msg[py::str(std::string(e.key))] = row_tuple(e.text);
    m.attr("_MSG") = msg;
}

}  // namespace corvel::binding
