#include "wall_recorder/services.h"

#include "navigation/position.h"

namespace corvel::wall_recorder::services {

std::string current_map() { return navigation::current_map(); }

}  // namespace corvel::wall_recorder::services
