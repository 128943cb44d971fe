#pragma once
// The settings a test starts from: none but an agent address where nothing listens (port 1 refuses).
// Empty settings would mean the default agent port, and a thread an earlier test left re-attaching
// would then reach whatever agent this machine runs there (a farm of ./run.sh, a real game).
#include "config/config.h"

namespace corvel::testing {

inline void fresh_settings() {
    config::Settings s;
    s.set("agent_host", "127.0.0.1");
    s.set("agent_port", "1");
    config::store().replace(std::move(s));
}

}  // namespace corvel::testing
