// The extension module `corvel`: every submodule registers itself (CORVEL_BINDING) and joins here.
#include "binding.h"
#include "package/load.h"

PYBIND11_MODULE(corvel, m) {
    m.doc() = "corvel: the unattended farming engine for Vellmark.";
    corvel::package::load();  // the modules' hooks, before any submodule is bound
    corvel::binding::init_package(m);
}
