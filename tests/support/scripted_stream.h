#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "transfer/byte_stream.h"
#include "transfer/wake_fd.h"

// A peer without a socket: each receive takes the next scripted piece (a piece
// of "" reads as the peer's close), waiting, as a socket would, until the test
// adds one; sends are recorded. Shared between the test and the connection
// that owns the stream.
class ScriptedPeer {
public:
    void add(std::string piece);
    std::string sent() const;

private:
    friend class ScriptedStream;
    mutable std::mutex mutex_;
    std::deque<std::string> pieces_;
    std::string sent_;
    WakeFd arrived_; // readable while pieces wait
};

class ScriptedStream final : public ByteStream {
public:
    explicit ScriptedStream(std::shared_ptr<ScriptedPeer> peer) : peer_(std::move(peer)) {}
    long receive(char* buffer, std::size_t max, int wakeFd) override;
    long receiveArrived(char* buffer, std::size_t max) override;
    long sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd) override;
    int fd() const override { return -1; }

private:
    std::shared_ptr<ScriptedPeer> peer_;
};
