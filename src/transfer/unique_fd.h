#pragma once

#include <utility>

#include <unistd.h>

// Owns one file descriptor and closes it once. -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    // Closing a socket can report a late error; nothing reads it (the peer
    // learns of the close either way), so the result is not kept.
    void reset() noexcept
    {
        if (fd_ >= 0) {
            [[maybe_unused]] const int closed = ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};
