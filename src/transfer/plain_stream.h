#pragma once

#include "transfer/byte_stream.h"

// The byte stream straight over the TCP socket. The socket may be blocking or
// not: every call asks without waiting (MSG_DONTWAIT) and waits with poll().
class PlainStream final : public ByteStream {
public:
    explicit PlainStream(int fd) : fd_(fd) {}

    long receive(char* buffer, std::size_t max, int wakeFd) override;
    long receiveArrived(char* buffer, std::size_t max) override;
    long sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd) override;
    int fd() const override { return fd_; }

private:
    int fd_;
};

// Waits until fd shows one of `events` or wakeFd is readable (-1: no wake-up).
// Returns 1 for fd, 0 when woken, -1 when poll fails. timeoutMs < 0: no limit;
// when the limit passes, returns 2.
int waitForSocket(int fd, short events, int wakeFd, int timeoutMs = -1);
