#pragma once
// Monotonic and wall clocks, with a test clock that tests move by hand.

#include <chrono>
#include <cstdint>

namespace base {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual WallTime wall() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall() const override { return std::chrono::system_clock::now(); }
};

class TestClock final : public Clock {
public:
    explicit TestClock(WallTime wall_start = WallTime(std::chrono::seconds(1'700'000'000)))
        : m_wall(wall_start)
    {
    }
    Instant now() const override { return m_now; }
    WallTime wall() const override { return m_wall; }
    void advance(std::chrono::nanoseconds d)
    {
        m_now += d;
        m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }
    void set_wall(WallTime w) { m_wall = w; }

private:
    Instant m_now { std::chrono::steady_clock::duration(std::chrono::hours(1)) };
    WallTime m_wall;
};

// The process clock; tests install a TestClock and remove it again with nullptr.
Clock const& clock();
void set_clock(Clock const* clock);

std::int64_t unix_seconds();
std::int64_t unix_millis();

}
