#include "live.h"

#include <string>

namespace corvel::binding {

namespace {

// The module's own class, made once: a ModuleType subclass named after the module.
py::object module_class(py::module_& m) {
    auto* module_type = reinterpret_cast<PyObject*>(&PyModule_Type);
    py::handle current = reinterpret_cast<PyObject*>(Py_TYPE(m.ptr()));
    if (current.ptr() != module_type) return py::reinterpret_borrow<py::object>(current);
    const std::string module_name = py::cast<std::string>(m.attr("__name__"));
    py::dict body;
    body["__module__"] = py::str(module_name);
    body["__doc__"] = py::str("The live attributes of " + module_name + ".");
    py::object cls = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))(
        py::str("LiveModule"), py::make_tuple(py::handle(module_type)), body);
    m.attr("__class__") = cls;
    return cls;
}

}  // namespace

void add_live(py::module_& m, std::initializer_list<Live> attrs) {
    py::object cls = module_class(m);
    py::handle property = reinterpret_cast<PyObject*>(&PyProperty_Type);
    for (const Live& a : attrs) {
        py::cpp_function get([get = a.get](py::handle) { return get(); });
        py::object set = py::none();
        if (a.set) set = py::cpp_function([set_value = a.set](py::handle, py::handle v) { set_value(v); });
        py::setattr(cls, a.name, property(get, set));
    }
}

}  // namespace corvel::binding
