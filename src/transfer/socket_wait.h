#pragma once

#include <optional>

#include "transfer/stopwatch.h"

// The one wait of the transfer layer: until a socket is ready for reading or
// writing, a wake-up descriptor is readable, or a deadline passes. Every
// worker's wait goes through it, so Stop ends them all the same way.
enum class WaitFor { Read, Write };

struct SocketWait {
    enum class End {
        Ready,    // the socket is ready, closed or in error: the next call on it tells which
        Woken,    // the wake-up descriptor is readable
        TimedOut, // the deadline passed first
        Failed,   // poll() failed, or fd or wakeFd is no open descriptor: `error` says why
    };
    End end = End::Failed;
    int error = 0; // Failed: the errno (EBADF for a descriptor that is not open)
};

using WaitDeadline = std::optional<SteadyClock::time_point>;

// Waits for fd as `what` asks. wakeFd -1: no wake-up; fd -1: only the wake-up
// and the deadline are waited for. The wake-up wins over a socket that is ready
// at the same time, so a stopped wait never goes on to take or send anything.
// A deadline that has passed still looks once without waiting; without a
// deadline the wait has no limit. Signals do not end the wait: it goes on with
// the time that is left. On Failed, errno holds `error` as well.
SocketWait waitSocket(int fd, WaitFor what, int wakeFd, WaitDeadline deadline = std::nullopt);

// True when wakeFd is readable right now (false for -1). Never waits.
bool wokenNow(int wakeFd);
