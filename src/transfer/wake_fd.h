#pragma once

// An eventfd that ends a worker's poll() at once: the owner signals, the
// worker finds it readable. Throws std::system_error when none can be made.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    int fd() const { return fd_; }
    void signal();
    // Takes the signal back, so the next wait waits again.
    void clear();

private:
    int fd_ = -1;
};
