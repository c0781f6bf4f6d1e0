#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "transfer/stopwatch.h"
#include "transfer/worker_thread.h"

class ByteStream;

// One receive of at most kMaxReceive bytes per start(), that can be stopped at
// once.
//
// Bytes that have already arrived are taken on the caller's thread without
// waiting; only a receive that has to wait goes to the worker's thread (a
// WorkerThread, made at the first such receive and kept for the next one: a
// download of many chunks costs no thread per chunk).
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
    // What one receive gives: the result and its times.
    struct Staged {
        std::int32_t result = 0;
        SteadyClock::time_point arrivedAt{};
        double waitMs = 0;
    };
    static Staged staged(long n, SteadyClock::time_point from, SteadyClock::time_point at);
    // The job of a receive that has to wait.
    void run(ByteStream* stream, const WorkerThread::Job& job);
    // A receive the thread finished becomes pending_ (on the owner's thread).
    void collect();

    Ready ready_;
    // The received bytes: written by the thread's job, or on the owner's thread
    // while no job runs; read by the owner's thread once the result is pending_.
    std::unique_ptr<char[]> staging_;
    bool pending_ = false; // a staged result not yet taken, kept across stop(); owner's thread only
    Staged kept_;          // the pending_ result; owner's thread only
    // Of the result last taken; owner's thread only.
    SteadyClock::time_point arrivedAt_{};
    double waitMs_ = 0;

    std::mutex mutex_;
    // Under mutex_: the result of a receive the thread has finished, not yet collected.
    std::optional<Staged> completed_;

    WorkerThread thread_; // last: its job uses the members above, so it ends first
};
