#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/http2_stream.h"
#include "transfer/connection.h"
#include "transfer/wake_fd.h"
#include "transfer_test_client.h"

// Signals its wake-up descriptor when a wait runs longer than it should, so a
// fault shows as kWoken in the test, never as a hang.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit = std::chrono::seconds(30))
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; }))
                  wake_.signal();
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    int fd() const { return wake_.fd(); }

private:
    WakeFd wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// What receive() gave until the response's end, a failure or the watchdog.
struct Received {
    std::string text;
    long end = 0; // 0, -1 or kWoken
    std::string error;
};

// The response text's head (up to and with the first empty line) and the rest.
inline std::pair<std::string, std::string> splitResponse(const std::string& text)
{
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return {text, ""};
    return {text.substr(0, end + 4), text.substr(end + 4)};
}

// HTTP/2 over a plain connection to a loopback port, made as Connect makes it.
class H2Client {
public:
    explicit H2Client(std::uint16_t port) : H2Client(port, H2Target{false, "127.0.0.1", port}) {}
    H2Client(std::uint16_t port, H2Target target) : connection_(connectLoopback(port))
    {
        EXPECT_EQ(connection_.status, ConnectResult::Status::Connected) << connection_.error;
        Result<std::unique_ptr<Http2Stream>> s = Http2Stream::create(std::move(connection_.stream), std::move(target));
        EXPECT_TRUE(s.ok());
        if (s)
            stream_ = std::move(*s);
    }

    Http2Stream& stream() { return *stream_; }
    int fd() const { return connection_.socket.get(); }

    // Sends the text; the result of sendAll, with `sent` set.
    long send(const std::string& text, std::size_t& sent, int wakeFd = -1)
    {
        return stream_->sendAll(text.data(), text.size(), sent, wakeFd);
    }

    Received receiveAll(std::size_t piece = 70000)
    {
        Watchdog watchdog;
        Received r;
        std::string buffer(piece, '\0');
        for (;;) {
            const long n = stream_->receive(buffer.data(), buffer.size(), watchdog.fd());
            if (n > 0) {
                EXPECT_LE(static_cast<std::size_t>(n), piece);
                r.text.append(buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            r.end = n;
            if (n == -1)
                r.error = stream_->lastError();
            return r;
        }
    }

    // Sends the text and receives the whole response.
    Received exchange(const std::string& text)
    {
        std::size_t sent = 0;
        Watchdog watchdog;
        const long status = send(text, sent, watchdog.fd());
        if (status != 0) {
            Received r;
            r.end = status;
            r.error = "sendAll: " + stream_->lastError();
            return r;
        }
        return receiveAll();
    }

    // Closes the connection: the server sees the end.
    void close()
    {
        stream_.reset();
        connection_.socket.reset();
    }

private:
    ConnectResult connection_;
    std::unique_ptr<Http2Stream> stream_;
};
