#pragma once
// Files the engine writes as text end each line with the platform's text line end (CR LF on
// Windows, LF elsewhere), as a text-mode write does. The tests read them back as a text-mode read
// does, so one expectation holds on both.
#include <string>
#include <string_view>

#include "base/text.h"
#include "session_log/session_log.h"

namespace corvel::testing {

inline constexpr std::string_view kTextLineEnd = session_log::detail::kLineEnd;

// The bytes of a text file with every platform line end read as one "\n".
inline std::string as_text(std::string_view bytes) {
    if constexpr (kTextLineEnd == "\n") return std::string(bytes);
    return text::replace_all(bytes, kTextLineEnd, "\n");
}

}  // namespace corvel::testing
