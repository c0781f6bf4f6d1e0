#include "exchange/exchange_recorder.h"

#include <QMetaObject>
#include <algorithm>

ExchangeRecorder::ExchangeRecorder(std::function<void(const std::string&)> failed, QObject* parent)
    : QObject(parent), onFailure_(std::move(failed)),
      jobs_([this](JobThread::Call call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); })
{
}

// Nobody waits for the disk: the writes still queued (the last exchange's
// pieces and end) go on on their own thread, unseen.
ExchangeRecorder::~ExchangeRecorder()
{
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
        exchangeEnded(end);
    }
    active_ = on;
}

void ExchangeRecorder::write(std::function<Result<void>(State&)> work)
{
    const bool started = jobs_.run<Result<void>>(
        [state = state_, work = std::move(work)]() -> Result<void> {
            if (!state->store)
                return Result<void>();
            return work(*state);
        },
        [this](Result<void> written) {
            if (!written)
                writeFailed(written.error());
        });
    if (!started)
        writeFailed(Error{"The history could not be written: no thread for it", {}});
}

void ExchangeRecorder::writeFailed(const Error& error)
{
    if (failed_)
        return;
    failed_ = true;
    inExchange_ = false;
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
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, limit_ - kept_));
    const std::size_t keep = std::min(room, bytes.size());
    uncounted_ += static_cast<std::int64_t>(bytes.size() - keep);
    if (keep == 0)
        return;
    kept_ += static_cast<std::int64_t>(keep);
    write([piece = std::string(bytes.substr(0, keep))](State& s) -> Result<void> {
        return s.id == 0 ? Result<void>() : s.store->appendResponse(s.id, piece);
    });
}

void ExchangeRecorder::exchangeEnded(const ExchangeRecord& end)
{
    if (!recording() || !inExchange_)
        return;
    inExchange_ = false;
    write([end, uncounted = uncounted_](State& s) -> Result<void> {
        if (s.id == 0)
            return Result<void>();
        const std::int64_t id = s.id;
        s.id = 0;
        if (uncounted > 0)
            if (Result<void> counted = s.store->countResponse(id, uncounted); !counted)
                return counted;
        return s.store->finish(id, end.durationMs, end.timings, end.tlsDetails, end.ending);
    });
}
