#include "actions/script_host.h"

#include "base/errors.h"

namespace corvel::actions {

CORVEL_HOOK(run_script_hook, void(const std::string&),
            [](const std::string&) { throw corvel::RuntimeError("no script host"); })

}  // namespace corvel::actions
