#include "package/load.h"

#include "actions/actions.h"
#include "agentlink/agentlink.h"
#include "logger/logger.h"
#include "package/run_control.h"
#include "process/process.h"
#include "stats/stats.h"

namespace corvel::package {

void install_hooks() { install_pump(); }

void load() {
    // In the order of the layer table.
    logger::install_hooks();
    agentlink::install_hooks();
    // speech, keyboard, navigation and wall_recorder install theirs here, in that order.
    actions::install_hooks();
    process::install_hooks();
    stats::install_hooks();
    install_hooks();
}

}  // namespace corvel::package
