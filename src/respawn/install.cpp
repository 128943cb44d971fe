// The spawn clock's answers to the modules below it (the patrol's picker, relocation and camp).
#include "respawn/respawn.h"

namespace corvel::respawn {

void install_hooks() {}

}  // namespace corvel::respawn
