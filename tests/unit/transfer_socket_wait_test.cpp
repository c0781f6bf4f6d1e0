// The one socket wait: readiness, the wake-up, the deadline and failures, over
// socket pairs, and signals that come in the middle of a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transfer/socket_wait.h"
#include "transfer/unique_fd.h"
#include "transfer/wake_fd.h"

namespace {

using End = SocketWait::End;
using namespace std::chrono_literals;

// Two connected stream sockets; `near` is the one waited on.
struct Pair {
    UniqueFd near;
    UniqueFd far;
    Pair()
    {
        int fds[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            near = UniqueFd(fds[0]);
            far = UniqueFd(fds[1]);
        }
    }
    bool put(const std::string& bytes) const
    {
        return ::send(far.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Sends from `near` until the kernel takes no more.
    bool fillNear() const
    {
        const std::string block(4096, 'f');
        for (int i = 0; i < 100000; ++i) {
            if (::send(near.get(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return false;
    }
};

// A descriptor number that no open file has: above the process's limit.
int notOpenFd()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= static_cast<rlim_t>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(limit.rlim_cur);
}

enum class Socket { Quiet, DataWaiting, PeerClosed, SendQueueFull, NotOpen, None };

const char* nameOf(Socket s)
{
    switch (s) {
    case Socket::Quiet:
        return "quiet";
    case Socket::DataWaiting:
        return "data waiting";
    case Socket::PeerClosed:
        return "peer closed";
    case Socket::SendQueueFull:
        return "send queue full";
    case Socket::NotOpen:
        return "not open";
    case Socket::None:
        return "none (-1)";
    }
    return "?";
}

} // namespace

TEST(SocketWaitTest, EachSituationEndsTheWaitAsTheTableSays)
{
    enum class Wake { None, Quiet, Signalled, NotOpen };
    enum class Limit { None, Short, Passed };
    const struct {
        Socket socket;
        WaitFor what;
        Wake wake;
        Limit limit;
        End end;
        int error;
    } cases[] = {
        {Socket::DataWaiting, WaitFor::Read, Wake::Quiet, Limit::None, End::Ready, 0},
        {Socket::DataWaiting, WaitFor::Read, Wake::None, Limit::None, End::Ready, 0},
        {Socket::Quiet, WaitFor::Write, Wake::Quiet, Limit::None, End::Ready, 0},
        // A closed peer reads as an end, and writes fail: the next call tells.
        {Socket::PeerClosed, WaitFor::Read, Wake::Quiet, Limit::None, End::Ready, 0},
        {Socket::PeerClosed, WaitFor::Write, Wake::Quiet, Limit::None, End::Ready, 0},
        {Socket::Quiet, WaitFor::Read, Wake::Signalled, Limit::None, End::Woken, 0},
        {Socket::SendQueueFull, WaitFor::Write, Wake::Signalled, Limit::Short, End::Woken, 0},
        // The wake-up wins over a socket that is ready as well.
        {Socket::DataWaiting, WaitFor::Read, Wake::Signalled, Limit::None, End::Woken, 0},
        {Socket::Quiet, WaitFor::Write, Wake::Signalled, Limit::Passed, End::Woken, 0},
        {Socket::Quiet, WaitFor::Read, Wake::Quiet, Limit::Short, End::TimedOut, 0},
        {Socket::SendQueueFull, WaitFor::Write, Wake::Quiet, Limit::Short, End::TimedOut, 0},
        {Socket::Quiet, WaitFor::Read, Wake::None, Limit::Passed, End::TimedOut, 0},
        // A deadline that has passed still looks once.
        {Socket::DataWaiting, WaitFor::Read, Wake::Quiet, Limit::Passed, End::Ready, 0},
        // Without a socket, only the wake-up and the deadline count.
        {Socket::None, WaitFor::Read, Wake::Signalled, Limit::None, End::Woken, 0},
        {Socket::None, WaitFor::Read, Wake::Quiet, Limit::Short, End::TimedOut, 0},
        // A descriptor that is not open is a failure, even when woken.
        {Socket::NotOpen, WaitFor::Read, Wake::Quiet, Limit::None, End::Failed, EBADF},
        {Socket::NotOpen, WaitFor::Write, Wake::Signalled, Limit::None, End::Failed, EBADF},
        {Socket::Quiet, WaitFor::Read, Wake::NotOpen, Limit::None, End::Failed, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.socket)) + (c.what == WaitFor::Read ? ", read" : ", write") + ", wake " +
                     std::to_string(static_cast<int>(c.wake)) + ", limit " + std::to_string(static_cast<int>(c.limit)));
        Pair pair;
        ASSERT_GE(pair.near.get(), 0);
        int fd = pair.near.get();
        switch (c.socket) {
        case Socket::Quiet:
            break;
        case Socket::DataWaiting:
            ASSERT_TRUE(pair.put("x"));
            break;
        case Socket::PeerClosed:
            pair.far.reset();
            break;
        case Socket::SendQueueFull:
            ASSERT_TRUE(pair.fillNear());
            break;
        case Socket::NotOpen:
            fd = notOpenFd();
            break;
        case Socket::None:
            fd = -1;
            break;
        }
        WakeFd wake;
        int wakeFd = -1;
        if (c.wake == Wake::Quiet || c.wake == Wake::Signalled)
            wakeFd = wake.fd();
        if (c.wake == Wake::Signalled)
            wake.signal();
        if (c.wake == Wake::NotOpen)
            wakeFd = notOpenFd();
        WaitDeadline deadline;
        if (c.limit == Limit::Short)
            deadline = SteadyClock::now() + 30ms;
        if (c.limit == Limit::Passed)
            deadline = SteadyClock::now() - 1s;

        errno = 0;
        const SocketWait w = waitSocket(fd, c.what, wakeFd, deadline);
        const int savedErrno = errno;
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(w.error, c.error);
        if (c.end == End::Failed) {
            EXPECT_EQ(savedErrno, c.error); // kept in errno too
        }
        if (c.end == End::TimedOut) {
            EXPECT_GE(SteadyClock::now(), *deadline); // never early
        }
    }
}

TEST(SocketWaitTest, BytesThatArriveDuringTheWaitEndItAsReady)
{
    Pair pair;
    WakeFd wake;
    std::thread writer([&pair] { EXPECT_TRUE(pair.put("late")); });
    const SocketWait w = waitSocket(pair.near.get(), WaitFor::Read, wake.fd(), SteadyClock::now() + 10s);
    writer.join();
    EXPECT_EQ(w.end, End::Ready);
    char buffer[8];
    EXPECT_EQ(::recv(pair.near.get(), buffer, sizeof buffer, MSG_DONTWAIT), 4); // the wait took nothing
}

TEST(SocketWaitTest, AWakeUpFromAnotherThreadEndsAWaitWithoutALimitAtOnce)
{
    Pair pair;
    WakeFd wake;
    std::atomic<bool> returned{false};
    SocketWait w;
    std::thread waiter([&] {
        w = waitSocket(pair.near.get(), WaitFor::Read, wake.fd());
        returned = true;
    });
    EXPECT_FALSE(returned.load());
    const auto start = SteadyClock::now();
    wake.signal();
    waiter.join();
    EXPECT_LT(SteadyClock::now() - start, 2s);
    EXPECT_EQ(w.end, End::Woken);
}

namespace {

std::atomic<int> signalsSeen{0};
void countSignal(int)
{
    signalsSeen.fetch_add(1);
}

// Installs a handler for SIGUSR1 without SA_RESTART for the test's length.
class SignalHandler {
public:
    SignalHandler()
    {
        struct sigaction action {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &old_);
    }
    ~SignalHandler() { ::sigaction(SIGUSR1, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// Sends SIGUSR1 to `thread`, one after the other as each is handled, until
// `done` is set, `count` were handled or `until` has come.
void interrupt(pthread_t thread, const std::atomic<bool>& done, int count, SteadyClock::time_point until)
{
    const int first = signalsSeen.load();
    for (int sent = 0; sent < count && !done.load() && SteadyClock::now() < until; ++sent) {
        ::pthread_kill(thread, SIGUSR1);
        while (signalsSeen.load() - first <= sent && !done.load() && SteadyClock::now() < until)
            std::this_thread::yield();
    }
}

} // namespace

TEST(SocketWaitTest, SignalsDoNotEndTheWaitNorLengthenItsDeadline)
{
    SignalHandler handler;
    Pair pair;
    WakeFd wake;

    // Interrupted, the wait goes on until the wake-up.
    {
        std::atomic<bool> returned{false};
        SocketWait w;
        std::thread waiter([&] {
            w = waitSocket(pair.near.get(), WaitFor::Read, wake.fd());
            returned = true;
        });
        interrupt(waiter.native_handle(), returned, 20, SteadyClock::now() + 10s);
        EXPECT_GT(signalsSeen.load(), 0);
        EXPECT_FALSE(returned.load());
        wake.signal();
        waiter.join();
        EXPECT_EQ(w.end, End::Woken);
        wake.clear();
    }

    // Interrupted all along, the wait still ends at its deadline: not before,
    // and not a whole limit after a signal.
    {
        std::atomic<bool> returned{false};
        SocketWait w;
        const auto deadline = SteadyClock::now() + 300ms;
        SteadyClock::time_point end{};
        std::thread waiter([&] {
            w = waitSocket(pair.near.get(), WaitFor::Read, wake.fd(), deadline);
            end = SteadyClock::now();
            returned = true;
        });
        interrupt(waiter.native_handle(), returned, INT_MAX, deadline + 3s);
        waiter.join();
        EXPECT_EQ(w.end, End::TimedOut);
        EXPECT_GE(end, deadline);
        EXPECT_LT(end, deadline + 2s);
    }
}

TEST(SocketWaitTest, WokenNowLooksWithoutWaiting)
{
    WakeFd wake;
    EXPECT_FALSE(wokenNow(-1));
    EXPECT_FALSE(wokenNow(wake.fd()));
    wake.signal();
    EXPECT_TRUE(wokenNow(wake.fd()));
    EXPECT_TRUE(wokenNow(wake.fd())); // looking takes nothing back
    wake.clear();
    EXPECT_FALSE(wokenNow(wake.fd()));
}
