#pragma once

#include "transfer/byte_stream.h"

// The byte stream straight over the TCP socket. The socket may be blocking or
// not: every call asks without waiting (MSG_DONTWAIT) and waits with waitSocket().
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
