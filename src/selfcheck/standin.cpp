// Until the self-check exists: no thread to start or stop.
#include "selfcheck/selfcheck.h"

namespace corvel::selfcheck {

void start() {}
void stop() {}

}  // namespace corvel::selfcheck
