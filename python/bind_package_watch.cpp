// The package's watchdog helpers: the disconnect ladder's claims, the focus watchdog's agent test,
// its locked-computer line and the beep alarm other watchdogs use.
#include <string>

#include "binding.h"
#include "live.h"
#include "package/disconnect.h"
#include "package/focus_watch.h"

namespace py = pybind11;
namespace pk = corvel::package;
using corvel::binding::release_gil;

namespace corvel::binding {

void bind_package_watch(py::module_& pkg) {
    pkg.def(
        "_dc_claim",
        [](const std::string& which, double now, double gap) { return pk::dc_claim(which, internal_time(now), gap); },
        py::arg("which"), py::arg("now"), py::arg("gap"), release_gil(),
        "Claim one slot on the SHARED disconnect ladder, exactly once.");
    pkg.def("_dc_claim_relaunch", &pk::dc_claim_relaunch, release_gil(),
            "Claim the one relaunch of this outage (true for the first caller only).");
    pkg.def("_input_is_in_process", &pk::input_is_in_process, release_gil(),
            "Whether keystrokes go straight into the client through the agent.");
    pkg.def("_log_locked_once", &pk::log_locked_once, release_gil(),
            "Log the locked-computer line, at most once every 900 seconds.");
    pkg.def("_alarm_beep", &pk::alarm_beep, release_gil(),
            "Play the alarm's beep pattern on a daemon thread; returns at once and never raises.");
}

}  // namespace corvel::binding
