#pragma once
// The watchdog tests share one process-wide announcement state: each test moves its manual clock
// past every earlier test's announcement times, so its own first pause is never "too soon".
namespace corvel::testing {
inline double next_watch_clock_offset() {
    static int runs = 0;
    return 1e7 * ++runs;
}
}  // namespace corvel::testing
