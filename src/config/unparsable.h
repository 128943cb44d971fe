#pragma once
// Settings whose value does not parse as the number their reader asks for. The reader gets its own
// default, as always; the first read of each such key and value is noted here and reported once
// through the hook (a log line, and spoken, once the modules above are wired), so a value like
// "min_hp = lots" is never taken silently.
//
//   for (const auto& u : config::unparsable_values()) say(config::unparsable_line(u));
#include <string>
#include <vector>

#include "base/hook.h"

namespace corvel::config {

struct Unparsable {
    std::string key;    // lower-cased
    std::string value;  // as written
    std::string used;   // the default the reader took instead, in text form
    bool operator==(const Unparsable&) const = default;
};

// Each key and value once, in the order first read.
std::vector<Unparsable> unparsable_values();
// "min_hp = 'lots' is not a number; using 25000 instead."
std::string unparsable_line(const Unparsable& u);
// The report of a first read. Fallback: the line on the console.
Hook<void(const Unparsable&)>& unparsable_hook();
// Tests and a settings reload: nothing noted.
void reset_unparsable();

}  // namespace corvel::config
