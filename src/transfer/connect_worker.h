#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "transfer/connection.h"

// Look-up and connect off the owner's thread, never waited for.
//
// Unlike the send and receive workers, which run their jobs on one kept
// WorkerThread whose stop() waits until the job has let go, each attempt runs
// on a detached thread of its own: the look-up cannot be interrupted, so
// abandoning an attempt (Stop, or the window closing) must never wait for it.
// The attempt shares only a small job record with the worker, of the same
// shape as a WorkerThread job: its generation, a wake-up that ends its waits
// at once, and the report made under the job's lock. An abandoned attempt
// reports nothing and closes whatever it connected; a late look-up simply ends
// on its own.
//
// `ready(generation)` is called on the attempt's thread, under the job's lock,
// and never after abandon() or the destructor has returned; it must only pass
// the generation on to the owner's thread, which then calls take().
//
// start, abandon, take and busy belong to the owner's thread.
class ConnectWorker {
public:
    using Ready = std::function<void(std::uint64_t generation)>;

    explicit ConnectWorker(Ready ready);
    ~ConnectWorker(); // abandons the attempt under way; does not wait
    ConnectWorker(const ConnectWorker&) = delete;
    ConnectWorker& operator=(const ConnectWorker&) = delete;

    // Starts an attempt (abandoning one under way). False when no thread or
    // wake-up could be made: nothing is reported then.
    bool start(ConnectRequest request);

    // The attempt under way ends at once, without a report.
    void abandon();

    // An attempt was started and is neither taken nor abandoned.
    bool busy() const { return job_ != nullptr; }

    // After ready(generation), on the owner's thread: the result of the
    // current attempt; empty for a stale generation.
    std::optional<ConnectResult> take(std::uint64_t generation);

private:
    struct Job;
    static void run(std::shared_ptr<Job> job);

    Ready ready_;
    std::shared_ptr<Job> job_;
    std::uint64_t generation_ = 0;
};
