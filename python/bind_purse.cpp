// corvel.purse: the Arnebia on hand and the unit prices heard at the shops, with the price file.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <optional>
#include <string>

#include "binding.h"
#include "live.h"
#include "purse/purse.h"

namespace py = pybind11;
namespace pu = corvel::purse;

namespace corvel::binding {

namespace {

// The text the number rule reads: an integer gives its digits, text itself, anything else its str().
std::string amount_text(py::handle v) {
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    return py::str(v).cast<std::string>();
}

// An order size as int() takes it from a number (a fraction cut toward zero); none for anything else.
std::optional<long long> whole_count(py::handle v) {
    if (py::isinstance<py::bool_>(v) || py::isinstance<py::int_>(v)) {
        try {
            return v.cast<long long>();
        } catch (const py::cast_error&) {  // beyond 64 bits: no count the game could take
            return std::nullopt;
        }
    }
    if (py::isinstance<py::float_>(v)) {
        const double d = v.cast<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    return std::nullopt;
}

}  // namespace

void bind_purse(py::module_& pkg) {
    auto m = submodule(pkg, "purse");
    m.def("_int", [](py::handle v) { return pu::parse_amount(amount_text(v)); }, py::arg("s"));
    m.def("note_balance", [](py::handle v) { pu::note_balance(amount_text(v)); }, py::arg("amount"));
    m.def("note_price", [](const std::optional<std::string>& name, py::handle price) {
        pu::note_price(name.value_or(""), amount_text(price));
    }, py::arg("name"), py::arg("price"));
    m.def("balance", &pu::balance);
    m.def("price_of", [](const std::optional<std::string>& name) { return pu::price_of(name.value_or("")); },
          py::arg("name"));
    m.def("affordable", [](const std::optional<std::string>& name, py::object wanted) -> py::object {
        const std::optional<long long> n = whole_count(wanted);
        if (!n) return wanted;  // not a number: handed back as it came
        return py::int_(pu::affordable(name.value_or(""), *n));
    }, py::arg("name"), py::arg("wanted"));
    m.def("spend", [](const std::optional<std::string>& name, py::handle qty) {
        if (const std::optional<long long> n = whole_count(qty)) pu::spend(name.value_or(""), *n);
    }, py::arg("name"), py::arg("qty"));
    m.def("reset", &pu::reset);
    m.def("summary", &pu::summary);
    m.def("load_prices", &pu::load_prices, release_gil());
    pu::load_prices_at_import();  // bound after the root, which the price file lies below
    m.def("_price_file", &pu::price_file);
    m.def("_save_prices", &pu::save_prices, release_gil());
    m.def("_prices", [] { return pu::detail::prices(); });
    add_live(m, {
        {"_writer_started", [] { return pu::detail::writer_started(); }},
        {"_saves", [] { return pu::detail::saves(); }},
    });
}

}  // namespace corvel::binding
