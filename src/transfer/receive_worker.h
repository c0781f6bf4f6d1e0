#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "transfer/stopwatch.h"

class ByteStream;

// One receive of at most kMaxReceive bytes per start(), that can be stopped at
// once.
//
// Bytes that have already arrived are taken on the caller's thread without
// waiting; only a receive that has to wait goes to the worker's thread. That
// thread is made at the first such receive and lives as long as the worker,
// waiting for the next one: a download of many chunks costs no thread per chunk.
//
// The worker never writes the caller's buffer: it receives into a staging
// buffer of its own (allocated once, with the worker) and reports through
// `ready`; the owner's thread then copies the chunk out with take(). So a
// receive that is stopped never touches the bytes of the chunk before it, and a
// receive that had already taken bytes off the socket when it was stopped keeps
// them: the next start() hands them over without a new receive, so no byte of
// the stream is lost.
//
// Each start() has a generation number; stop() makes every earlier generation
// stale, so a report that was already on its way when the receive was stopped
// is recognised by take() and dropped.
//
// start, stop, take and discardPending belong to the owner's thread.
class ReceiveWorker {
public:
    // Called once the result of a start() is staged: on the worker's thread, or
    // on the owner's within start() when the bytes were there. It must only pass
    // the generation on to the owner's thread, to be taken later.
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

    // Ends the receive under way at once and waits until the worker's thread
    // has let go of the stream. What it had received already is kept for the
    // next start(); nothing more is reported for it. Does nothing when no
    // receive runs.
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

private:
    // The thread's procedure: waits for a receive to do, does it, reports it.
    void run();
    // Waits until the thread has no receive under way; a finished one becomes pending_.
    void settle(std::unique_lock<std::mutex>& lock);
    // Stages a result (n from the stream) that arrived at `at` after a wait from `from`.
    void stage(long n, SteadyClock::time_point from, SteadyClock::time_point at);

    Ready ready_;
    std::unique_ptr<char[]> staging_;
    int wakeFd_ = -1; // eventfd: stop() ends the wait through it
    std::thread thread_;
    std::uint64_t generation_ = 0; // the current start(); owner's thread only
    bool pending_ = false;         // a staged result not yet taken, kept across stop(); owner's thread only

    // Between the owner and the thread, under mutex_. The staged result and its
    // buffer are written by whoever received, before busy_ goes false.
    std::mutex mutex_;
    std::condition_variable changed_;
    ByteStream* job_ = nullptr; // the stream of the receive the thread is asked to do
    std::uint64_t jobGeneration_ = 0;
    bool jobWaiting_ = false; // job_ is set and not yet taken up by the thread
    bool busy_ = false;       // a receive is asked for or under way on the thread
    bool quit_ = false;
    bool completed_ = false; // the receive call was made (the staged result is valid)

    std::int32_t result_ = 0;
    SteadyClock::time_point arrivedAt_{};
    double waitMs_ = 0;
};
