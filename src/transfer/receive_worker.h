#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "transfer/stopwatch.h"

class ByteStream;

// One receive of at most kMaxReceive bytes on a thread of its own, that can be
// stopped at once.
//
// The thread never writes the caller's buffer: it receives into a staging
// buffer of its own (allocated once, with the worker) and reports through
// `ready`, called on the worker's thread; the owner's thread then copies the
// chunk out with take(). So a receive that is stopped never touches the bytes
// of the chunk before it, and a receive that had already taken bytes off the
// socket when it was stopped keeps them: the next start() hands them over
// without a new receive, so no byte of the stream is lost.
//
// Each start() has a generation number; stop() makes every earlier generation
// stale, so a report that was already on its way when the receive was stopped
// is recognised by take() and dropped.
//
// start, stop, take and discardPending belong to the owner's thread.
class ReceiveWorker {
public:
    // Called on the worker's thread once the result of a start() is staged.
    // It must only pass the generation on to the owner's thread.
    using Ready = std::function<void(std::uint64_t generation)>;

    explicit ReceiveWorker(Ready ready);
    ~ReceiveWorker(); // stops a waiting receive and joins
    ReceiveWorker(const ReceiveWorker&) = delete;
    ReceiveWorker& operator=(const ReceiveWorker&) = delete;

    // Starts one receive on stream (null: no connection, the receive fails).
    // The stream must stay usable until the receive is taken or stopped. A
    // result kept from a stopped receive is reported instead, without touching
    // the stream. False when no thread could be started (nothing is reported).
    bool start(ByteStream* stream);

    // Ends the receive under way at once and joins its thread. What it had
    // received already is kept for the next start(); nothing more is reported
    // for it. Does nothing when no receive runs.
    void stop();

    // On the owner's thread, after ready(generation): for the current
    // generation, copies the received bytes into buffer followed by a zero byte
    // (buffer must hold kMaxReceive + 1 bytes; nothing is written after a
    // failure) and returns the receive's result: the byte count, 0 when the peer
    // closed, -1 on failure. Empty for a stale generation (stopped or
    // superseded), and then nothing is written.
    std::optional<std::int32_t> take(std::uint64_t generation, char* buffer);

    // Forgets a result kept from a stopped receive (its socket is gone).
    void discardPending();
    bool hasPending() const { return pending_; }

    // Of the result last taken: when its bytes were there (the receive's wait
    // ended), and how long that receive waited from its start.
    SteadyClock::time_point arrivedAt() const { return arrivedAt_; }
    double waitMs() const { return waitMs_; }

    // The thread's procedure: one receive that the wake-up can end.
    void receiveProc(ByteStream* stream, std::uint64_t generation);

private:
    void join();

    Ready ready_;
    std::unique_ptr<char[]> staging_;
    int wakeFd_ = -1; // eventfd: stop() ends the wait through it
    std::thread thread_;
    std::uint64_t generation_ = 0; // the current start(); owner's thread only
    // Written by the worker before it reports, read by the owner after join.
    std::int32_t result_ = 0;
    bool completed_ = false;              // the receive call was made (result_ is valid)
    bool pending_ = false;                // a completed result not yet taken, kept across stop()
    SteadyClock::time_point arrivedAt_{}; // written with result_
    double waitMs_ = 0;
};
