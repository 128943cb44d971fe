#pragma once
// Whether the game's speech could reach us over a span: the running link's push channel is down now,
// or a push connection ended (or an attempt failed, or the link was stopped) since `since`. Silence
// over such a span says nothing about what the game did. False while no link runs. Defined in
// link.cpp; tests answer at the hook.
//
//   if (agentlink::push_lost_since(mark)) return;   // deaf, not silent: judge nothing
#include "base/hook.h"

namespace corvel::agentlink {

Hook<bool(double since)>& push_lost_since_hook();
inline bool push_lost_since(double since) { return push_lost_since_hook()(since); }

}  // namespace corvel::agentlink
