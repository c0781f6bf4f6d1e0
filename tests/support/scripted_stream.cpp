/*
 * Carries bytes between a test and a connection: added pieces wait in a queue for the receiving
 * side, and what is sent is appended to a record. The peer's mutex guards both, and its descriptor
 * is signalled and cleared under the same lock, so it stays in step with the queue.
 */
#include "scripted_stream.h"

#include <algorithm>
#include <cstring>

#include "transfer/socket_wait.h"

void ScriptedPeer::add(std::string piece)
{
    std::lock_guard lock(mutex_);
    pieces_.push_back(std::move(piece));
    arrived_.signal();
}

std::string ScriptedPeer::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

long ScriptedStream::receiveArrived(char* buffer, std::size_t max)
{
    std::lock_guard lock(peer_->mutex_);
    auto& pieces = peer_->pieces_;
    if (pieces.empty())
        return kNothingYet;
    std::string& next = pieces.front();
    // With room for 4, the piece "abcdef" gives "abcd" and then "ef"; pieces are never joined in
    // one call. An empty piece gives 0 and is popped.
    const std::size_t n = std::min(max, next.size());
    std::memcpy(buffer, next.data(), n);
    if (n == next.size())
        pieces.pop_front();
    else
        next.erase(0, n);
    // Clearing after the lock is released could wipe the signal of a piece just added, and receive
    // would wait on.
    if (pieces.empty())
        peer_->arrived_.clear();
    return static_cast<long>(n);
}

long ScriptedStream::receive(char* buffer, std::size_t max, int wakeFd)
{
    for (;;) {
        const long n = receiveArrived(buffer, max);
        if (n != kNothingYet)
            return n;
        // A piece to come is what the peer's descriptor tells, as a socket's would.
        const SocketWait w = waitSocket(peer_->arrived_.fd(), WaitFor::Read, wakeFd);
        if (w.end == SocketWait::End::Woken)
            return kWoken;
        if (w.end != SocketWait::End::Ready)
            return -1;
    }
}

long ScriptedStream::sendAll(const char* data, std::size_t count, std::size_t& sent, int)
{
    std::lock_guard lock(peer_->mutex_);
    peer_->sent_.append(data, count);
    sent = count;
    return 0;
}
