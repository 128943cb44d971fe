// Local time on POSIX: the C library's time zone, read once from TZ and /etc/localtime.
#include "base/clock.h"

#include <ctime>
#include <mutex>

namespace corvel::clock::detail {

std::tm local_calendar(std::time_t secs) {
    static std::once_flag tz_once;
    std::call_once(tz_once, [] { tzset(); });
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

}  // namespace corvel::clock::detail
