/*
 * Hands out one process-wide clock through an atomic pointer, where null stands for the system
 * clock, and derives Unix timestamps from whichever clock is installed.
 */
#include "base/clock.h"

#include <atomic>

namespace base {

namespace {
SystemClock const g_system_clock;
std::atomic<Clock const*> g_clock { nullptr };
}

Clock const& clock()
{
    auto const* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_system_clock;
}

// Only the pointer is stored, so an installed clock must outlive its use.
void set_clock(Clock const* c) { g_clock.store(c, std::memory_order_release); }

std::int64_t unix_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock().wall().time_since_epoch()).count();
}

std::int64_t unix_millis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock().wall().time_since_epoch()).count();
}

}
