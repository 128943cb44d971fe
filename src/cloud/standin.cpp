// Stand-ins for the parts of the web-service client that are not built yet: until then the service
// counts as switched off, so a run makes no check-in, no update check and no map sync.
#include "cloud/cloud.h"

namespace corvel::cloud {

bool enabled() { return false; }

std::pair<int, int> sync_maps(const std::filesystem::path&, double) { return {0, 0}; }

}  // namespace corvel::cloud
