#pragma once
// A hint for the patrol's next pass to walk somewhere else before it picks again.
//
//   patrol::request_relocate("three fights in a row dealt no damage ...");   // any thread
//   if (auto why = patrol::take_relocate_request(); !why.empty()) ...          // the patrol, once a pass
//
// One slot, not a queue: a newer request replaces one not taken yet. The slot lives for the
// process, so a request left when a script ends is taken by the next patrol. Neither operation
// blocks (a short lock around one exchange), fails or logs.
#include <string>
#include <string_view>

namespace corvel::patrol {

// Makes `reason` pending; an empty reason is stored as "requested".
void request_relocate(std::string_view reason = {});
// The pending reason, leaving nothing pending; "" when none was. A request arriving meanwhile is
// either this answer or left for the next take, never lost.
std::string take_relocate_request();

}  // namespace corvel::patrol
