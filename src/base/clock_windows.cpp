// Local time on Windows: the C runtime's time zone (TZ when set, else the system's), read once.
#include "base/clock.h"

#include <ctime>
#include <mutex>

namespace corvel::clock::detail {

std::tm local_calendar(std::time_t secs) {
    static std::once_flag tz_once;
    std::call_once(tz_once, [] { _tzset(); });
    std::tm tm{};
    localtime_s(&tm, &secs);
    return tm;
}

}  // namespace corvel::clock::detail
