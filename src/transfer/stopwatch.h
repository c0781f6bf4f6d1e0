#pragma once

#include <chrono>

// Timings of the exchange are taken with the monotonic clock on the thread
// that does the work and shown in milliseconds.
using SteadyClock = std::chrono::steady_clock;

inline double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
