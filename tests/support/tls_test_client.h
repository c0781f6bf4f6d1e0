#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/byte_stream.h"
#include "transfer/wake_fd.h"

// A connected TCP socket to a loopback server ("127.0.0.1" or "::1"), closed
// with the object: what the connection hands the TLS layer. fd() is -1 when the
// connect failed.
class TestSocket {
public:
    TestSocket(const std::string& address, std::uint16_t port);
    ~TestSocket();
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    int fd() const { return fd_; }
    // The socket is still open (the TLS layer never closes it).
    bool open() const;
    // The kernel takes no more bytes now: a send would wait.
    bool sendQueueFull() const;

private:
    int fd_ = -1;
};

// Receives until the stream ends (0) or fails (-1): everything taken, and the last result.
struct Drained {
    std::string bytes;
    long last = 0;
    long calls = 0;
};
Drained receiveAll(ByteStream& stream, std::size_t max = 99999, int wakeFd = -1);
