#include "transfer/wake_fd.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeFd::~WakeFd()
{
    ::close(fd_);
}

void WakeFd::signal()
{
    const std::uint64_t one = 1;
    // Fails only when the counter is at its maximum: then it is readable already.
    [[maybe_unused]] const ssize_t w = ::write(fd_, &one, sizeof one);
}

void WakeFd::clear()
{
    std::uint64_t drained = 0;
    // EAGAIN when no signal was given: nothing to take back.
    [[maybe_unused]] const ssize_t r = ::read(fd_, &drained, sizeof drained);
}
