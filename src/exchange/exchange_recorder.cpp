/*
 * Gathers the received bytes on the owner's thread and hands them in pieces to the history store,
 * which is used on a job thread only. Each exchange becomes a row of jobs that rely on running in
 * order: begin sets the id in the shared State, the pieces append to it, and the end clears it.
 * The counters, flags and pending bytes belong to the owner's thread, and results come back there
 * as queued calls. One timer writes the bytes when they pause, another asks for a checkpoint when
 * all is quiet; the first failed write turns everything off.
 */
#include "exchange/exchange_recorder.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

ExchangeRecorder::ExchangeRecorder(std::function<void(const std::string&)> failed, QObject* parent)
    : QObject(parent), onFailure_(std::move(failed)),
      jobs_([this](JobThread::Call call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); }),
      flush_(new QTimer(this)), quiet_(new QTimer(this))
{
    flush_->setSingleShot(true);
    flush_->setInterval(kFlushMs);
    // With a piece still being written the timer does nothing; that piece's completion sees it has
    // run out and writes the rest.
    connect(flush_, &QTimer::timeout, this, [this] {
        if (!pieceInFlight_)
            writePending();
    });
    quiet_->setSingleShot(true);
    quiet_->setInterval(kQuietMs);
    connect(quiet_, &QTimer::timeout, this, [this] {
        if (!written_ || failed_)
            return;
        // write() sets written_ and restarts quiet_, so both are undone below; otherwise a
        // checkpoint would follow every second with nothing new to copy.
        write([](State& s) { return s.store->checkpoint(); });
        // The checkpoint is no new write: nothing more until the next one.
        written_ = false;
        quiet_->stop();
    });
}

// Nobody waits for the disk: the writes still queued (the last exchange's
// pieces and end) go on on their own thread, unseen.
ExchangeRecorder::~ExchangeRecorder()
{
    // The jobs share ownership of the State, so the store lives until the last of them is done.
    writePending();
    jobs_.finishQueuedJobs();
}

void ExchangeRecorder::open(std::string path, std::function<void(Result<void>)> done, std::int64_t responseLimit)
{
    path_ = path;
    const bool started = jobs_.run<Result<std::int64_t>>(
        [state = state_, path = std::move(path), responseLimit]() -> Result<std::int64_t> {
            Result<std::unique_ptr<HistoryStore>> opened = HistoryStore::open(path, responseLimit);
            if (!opened)
                return opened.error();
            state->store = std::move(opened.value());
            return state->store->responseLimit();
        },
        [this, done = std::move(done)](Result<std::int64_t> limit) {
            if (!limit) {
                done(limit.error());
                return;
            }
            // The limit the store reports, not the one asked for, is what exchangeBytes() counts
            // against.
            limit_ = *limit;
            open_ = true;
            done(Result<void>());
        });
    if (!started)
        done(Error{"The history cannot be opened: no thread for it", {}});
}

void ExchangeRecorder::setActive(bool on)
{
    if (!on && inExchange_) {
        ExchangeRecord end;
        end.ending = "recording switched off";
        // This goes before active_ changes: exchangeEnded() returns at once when recording is off,
        // and the exchange would stay without an end.
        exchangeEnded(end);
    }
    active_ = on;
}

void ExchangeRecorder::write(std::function<Result<void>(State&)> work, std::function<void()> after)
{
    written_ = true;
    quiet_->start();
    const bool started = jobs_.run<Result<void>>(
        [state = state_, work = std::move(work)]() -> Result<void> {
            // After a failure the store is gone, and jobs queued behind it end here as successes,
            // without a second report.
            if (!state->store)
                return Result<void>();
            return work(*state);
        },
        [this, after = std::move(after)](Result<void> written) {
            if (!written)
                writeFailed(written.error());
            else if (after)
                after();
        });
    if (!started)
        writeFailed(Error{"The history could not be written: no thread for it", {}});
}

void ExchangeRecorder::writeFailed(const Error& error)
{
    // Several writes may be queued when one fails; only the first failure is told.
    if (failed_)
        return;
    failed_ = true;
    inExchange_ = false;
    pending_.clear();
    // Later jobs find no store and write nothing.
    jobs_.run<bool>(
        [state = state_] {
            state->store.reset();
            return true;
        },
        [](bool) {});
    if (onFailure_)
        onFailure_(error.message + ". Recording is off until the next start.");
}

void ExchangeRecorder::exchangeStarted(const ExchangeRecord& head)
{
    if (!recording())
        return;
    inExchange_ = true;
    kept_ = 0;
    uncounted_ = 0;
    write([head](State& s) -> Result<void> {
        Result<std::int64_t> id = s.store->begin(head);
        // Id 0 makes the pieces and the end of an exchange that could not begin do nothing.
        s.id = id ? *id : 0;
        if (!id)
            return id.error();
        return Result<void>();
    });
}

void ExchangeRecorder::exchangeBytes(std::string_view bytes)
{
    if (!recording() || !inExchange_)
        return;
    // With a limit of 1000 and 900 kept, a read of 300 keeps 100 and counts 200; the next read is
    // only counted. The floor of 0 matters because a negative room would turn into a huge unsigned
    // size.
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, limit_ - kept_));
    const std::size_t keep = std::min(room, bytes.size());
    uncounted_ += static_cast<std::int64_t>(bytes.size() - keep);
    quiet_->start(); // still arriving: not quiet yet
    if (keep > 0) {
        // The clock runs from the first read of a batch; later reads must not restart it, or
        // kLatestMs would never be reached.
        if (pending_.empty())
            pendingSince_.start();
        kept_ += static_cast<std::int64_t>(keep);
        // A string of its own for each read: no growing buffer copied again.
        pending_.emplace_back(bytes.substr(0, keep));
    }
    if (pending_.empty())
        return;
    flush_->start(); // bytes still come: the pause has not begun
    // Reads arriving every 50 ms keep pushing the 100 ms timer back, so a steady download is
    // written from here, after 2000 ms.
    if (!pieceInFlight_ && pendingSince_.hasExpired(kLatestMs))
        writePending();
}

void ExchangeRecorder::writePending()
{
    flush_->stop();
    if (pending_.empty() || failed_)
        return;
    pieceInFlight_ = true;
    write(
        [reads = std::move(pending_)](State& s) -> Result<void> {
            if (s.id == 0)
                return Result<void>();
            if (reads.size() == 1)
                return s.store->appendResponse(s.id, reads.front());
            std::string piece;
            std::size_t size = 0;
            for (const std::string& r : reads)
                size += r.size();
            // Reserving the whole size first lets the reads be joined without the buffer growing.
            piece.reserve(size);
            for (const std::string& r : reads)
                piece += r;
            return s.store->appendResponse(s.id, piece);
        },
        [this] {
            pieceInFlight_ = false;
            // A timer still running within the time limit means bytes came a moment ago, so they
            // are left to it.
            if (!pending_.empty() && (!flush_->isActive() || pendingSince_.hasExpired(kLatestMs)))
                writePending();
        });
    // The next read must find this empty, as that is what starts pendingSince_ again.
    pending_.clear();
}

void ExchangeRecorder::exchangeEnded(const ExchangeRecord& end)
{
    if (!recording() || !inExchange_)
        return;
    inExchange_ = false;
    writePending(); // the last bytes go before the end
    // The count is copied into the job, since the next exchange may reset the member before the
    // job runs.
    write([end, uncounted = uncounted_](State& s) -> Result<void> {
        if (s.id == 0)
            return Result<void>();
        const std::int64_t id = s.id;
        // Cleared before the writes, so the State names no exchange whichever of them fails.
        s.id = 0;
        if (uncounted > 0)
            if (Result<void> counted = s.store->countResponse(id, uncounted); !counted)
                return counted;
        return s.store->finish(id, end.durationMs, end.timings, end.tlsDetails, end.ending);
    });
}
