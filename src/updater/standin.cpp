// Until the updater exists: no update is ever offered.
#include "updater/updater.h"

namespace corvel::updater {

bool check_and_stage(const cloud::HelloAnswer&) { return false; }

}  // namespace corvel::updater
