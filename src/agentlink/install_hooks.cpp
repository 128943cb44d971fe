#include "agentlink/agentlink.h"
#include "platform/standin.h"

namespace corvel::agentlink {

void install_hooks() {
    // The stand-in desktop shares the agent's port: it follows the same settings.
    platform::agent_endpoint_hook().set([] { return endpoint(); });
}

}  // namespace corvel::agentlink
