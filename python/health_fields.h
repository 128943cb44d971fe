#pragma once
// A field of the health module's state read as one value under info_lock, for the live views of
// corvel.health.
#include <mutex>

#include "health/state_internal.h"
#include "shared_state/shared_state.h"

namespace corvel::binding {

template <class T>
T health_field(const T health::detail::State::*field) {
    std::lock_guard g(shared_state::info_lock);
    return health::detail::state().*field;
}

}  // namespace corvel::binding
