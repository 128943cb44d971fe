#pragma once
// Background steps that must never raise into their caller, and must never fail without a trace.
//
//   corvel::quietly("nav", "reset walk check", [] { reset_walk_check(); });
//
// ScriptExit passes. An ordinary error is reported to the quiet-error sink, at most once per tag and
// step a minute: the logger installs itself as the sink when it loads (an INFO line under the tag
// "<step> failed: <error>"); below the logger, or before it loads, the line goes to the console.
// Returns false when an error was dropped.
//
// Where a step must say nothing at all when it fails, do not use this: write the catch in place with
// a one-line comment that says why.
#include <functional>
#include <string_view>

#include "base/errors.h"
#include "base/hook.h"

namespace corvel {

bool quietly(std::string_view tag, std::string_view step, const std::function<void()>& fn);

// The same report from inside a catch block that goes on with a fallback of its own:
//
//   try { return read_age(); } catch (const std::exception&) { quiet_error_here("nav", "read age"); return 0.0; }
//
// Reports the exception being handled; never throws. Catch ordinary errors only (a ScriptExit must pass).
void quiet_error_here(std::string_view tag, std::string_view step) noexcept;

// Where dropped errors are reported: (tag, step, error). The fallback prints one console line a
// minute per tag and step. Installed answers must not throw (what they throw is dropped).
using QuietErrorSink = Hook<void(std::string_view tag, std::string_view step, const ErrorDescription& error)>;
QuietErrorSink& quiet_error_sink();

// The throttle the sink uses: true when a line for (tag, step) may go out now (once a minute each).
bool quiet_error_due(std::string_view tag, std::string_view step);

namespace detail {
// Forgets when each (tag, step) last reported: a test starts with every step due.
void forget_quiet_errors();
}  // namespace detail

}  // namespace corvel
