// This machine's platform on Windows: the system's own calls.
#include "platform/windows_platform.h"

namespace corvel::platform {

std::shared_ptr<Platform> make_machine_platform() { return std::make_shared<WindowsPlatform>(); }

}  // namespace corvel::platform
