#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/connection.h"

// A connection made the way Connect makes it (on the test's thread).
inline ConnectResult connectLoopback(std::uint16_t port, const std::string& server = "127.0.0.1")
{
    ConnectRequest request;
    request.server = server;
    request.port = port;
    return connectServer(request, -1);
}

// Collects a worker's reports as the owner's thread would receive them.
class Reports {
public:
    std::function<void(std::uint64_t)> callback()
    {
        return [this](std::uint64_t g) {
            std::lock_guard lock(mutex_);
            generations_.push_back(g);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // The next report, or 0 when none comes in time.
    std::uint64_t next(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return taken_ < generations_.size(); }))
            return 0;
        return generations_[taken_++];
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return generations_.size();
    }
    // The thread that gave each report, in order.
    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint64_t> generations_;
    std::vector<std::thread::id> threads_;
    std::size_t taken_ = 0;
};
