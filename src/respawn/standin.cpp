// Until the spawn clock exists: no slots are watched.
#include "respawn/respawn.h"

namespace corvel::respawn {

void reset() {}

}  // namespace corvel::respawn
