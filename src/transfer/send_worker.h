#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "transfer/byte_stream.h"
#include "transfer/stopwatch.h"
#include "transfer/worker_thread.h"

// One send of the whole request on the worker's thread (a WorkerThread, kept
// for the next send), that can be stopped at once.
//
// After a send that went out whole, the job stays to watch the socket for the
// first byte of the answer (without reading it), so that the time to the first
// byte is known even when nobody receives yet. stop() ends the watch.
//
// `ready(generation)` is called on the worker's thread once the send is done
// (all sent, or failed); it must only pass the generation on to the owner's
// thread, which then calls take(). A stopped send reports nothing.
//
// start, stop, take and busy belong to the owner's thread.
class SendWorker {
public:
    using Ready = std::function<void(std::uint64_t generation)>;

    struct Result {
        enum class End { Sent, Failed, Stopped };
        End end = End::Failed;
        std::size_t sent = 0;  // bytes handed to the socket
        std::size_t total = 0; // bytes of the request
        double sendMs = 0;     // from the start until the last byte went out (or the failure)
        SteadyClock::time_point doneAt{};
    };

    explicit SendWorker(Ready ready); // throws std::system_error without a wake-up
    ~SendWorker();                    // stops and joins
    SendWorker(const SendWorker&) = delete;
    SendWorker& operator=(const SendWorker&) = delete;

    // Sends bytes on stream (which must stay usable until stop()). Ends a
    // watch under way first. False when no thread could be started.
    bool start(ByteStream* stream, std::string bytes);

    // Ends the send or the watch at once and joins. For a send not yet taken:
    // its result (Stopped with the count sent so far when it had not ended);
    // no report comes for it any more. Empty when no send was under way.
    std::optional<Result> stop();

    // A send was started and neither taken nor stopped.
    bool busy() const { return busy_; }

    // On the owner's thread, after ready(generation): the send's result; empty
    // for a stale generation.
    std::optional<Result> take(std::uint64_t generation);

    // When the watch saw the first byte of the answer after the last send that
    // went out whole; empty when it has not (yet).
    std::optional<SteadyClock::time_point> firstByteAt() const;

private:
    // The job: the send, its report, then the watch.
    void run(ByteStream* stream, const WorkerThread::Job& job);

    std::string bytes_; // written by the owner's thread only while no job runs
    bool busy_ = false; // owner's thread only

    mutable std::mutex mutex_;
    // Under mutex_:
    std::size_t sent_ = 0;
    bool done_ = false;
    Result result_;
    std::optional<SteadyClock::time_point> firstByte_;

    WorkerThread thread_; // last: its job uses the members above, so it ends first
};
