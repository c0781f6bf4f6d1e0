#pragma once

#include <chrono>

// The one wait of the TLS layer: until the socket is ready for what OpenSSL
// asked for, wakeFd is readable, or the deadline passes. wakeFd -1 means no
// wake-up; a deadline of time_point::max() means none.
enum class TlsWaitResult { Ready, Woken, TimedOut, Failed };

enum class TlsWaitFor { Read, Write };

TlsWaitResult tlsWait(int fd, TlsWaitFor what, int wakeFd,
                      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// True when wakeFd is readable right now (false for -1).
bool tlsWoken(int wakeFd);
