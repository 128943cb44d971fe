// This machine's platform without Windows: the stand-in desktop.
#include "platform/standin.h"

namespace corvel::platform {

std::shared_ptr<Platform> make_machine_platform() { return std::make_shared<StandInPlatform>(); }

}  // namespace corvel::platform
