#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/job_thread.h"
#include "core/result.h"
#include "exchange/exchange_observer.h"
#include "history/history_store.h"

class QTimer;

// Records each exchange the session tells of into the history database, on a
// thread of its own: nothing here waits for the disk, and what is sent or
// shown never changes. Bytes of a response beyond the store's limit are only
// counted here, never copied.
//
// A write that fails (a full disk, a file gone bad) stops recording for this
// run; `failed` tells why, once, on the owner's thread. The History window's
// reads run on the same thread, after the writes started before them.
class ExchangeRecorder final : public QObject, public ExchangeObserver {
    Q_OBJECT
public:
    explicit ExchangeRecorder(std::function<void(const std::string&)> failed, QObject* parent = nullptr);
    ~ExchangeRecorder() override;

    // Opens (or makes) the database; done() on the owner's thread. Until it
    // has opened, exchanges are not recorded.
    // responseLimit: the most bytes of one response kept.
    void open(std::string path, std::function<void(Result<void>)> done,
              std::int64_t responseLimit = HistoryStore::kDefaultResponseLimit);
    // Exchanges are recorded: the database is open, no write has failed, and
    // recording is on (the History window's reads work while it is off).
    bool recording() const { return open_ && !failed_ && active_; }
    bool usable() const { return open_ && !failed_; }
    // Switches recording on or off; an exchange under way when it goes off
    // ends there.
    void setActive(bool on);
    const std::string& path() const { return path_; }
    // Received bytes are written once they pause this long, or this long
    // after the first of them came at the latest (see pending_).
    static constexpr int kFlushMs = 100;
    static constexpr int kLatestMs = 2000;
    // How long the exchanges must be quiet before the checkpoint.
    static constexpr int kQuietMs = 1000;

    void exchangeStarted(const ExchangeRecord& head) override;
    void exchangeBytes(std::string_view bytes) override;
    void exchangeEnded(const ExchangeRecord& end) override;

    // Runs work with the store on the recorder's thread (null when none is
    // open), then done(result) on the owner's thread.
    template <class R> bool read(std::function<R(HistoryStore*)> work, std::function<void(R)> done)
    {
        return jobs_.run<R>([state = state_, work = std::move(work)] { return work(state->store.get()); },
                            std::move(done));
    }

private:
    struct State {
        std::unique_ptr<HistoryStore> store; // used on the recorder's thread only
        std::int64_t id = 0;                 // the exchange being recorded there; 0: none
    };
    // Runs work on the recorder's thread; then, on the owner's thread,
    // after() when it succeeded.
    void write(std::function<Result<void>(State&)> work, std::function<void()> after = {});
    void writeFailed(const Error& error);
    // Hands the bytes gathered so far to the store as one piece.
    void writePending();

    std::function<void(const std::string&)> onFailure_;
    JobThread jobs_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::string path_;
    bool open_ = false;
    bool active_ = true;
    bool failed_ = false;
    // The exchange under way, on the owner's thread.
    bool inExchange_ = false;
    std::int64_t kept_ = 0; // bytes of this response kept: written or pending
    // Bytes received and not yet handed to the store, as one piece: once
    // they pause for kFlushMs, kLatestMs after the first of them came at the
    // latest, or at the end; never while the piece before is being written.
    // So the writes of a fast download (up to the store's limit, held here)
    // mostly come after it, not beside it, and a slow one is written as it
    // goes.
    std::vector<std::string> pending_;
    QElapsedTimer pendingSince_;
    bool pieceInFlight_ = false;
    QTimer* flush_ = nullptr;
    // Once nothing has come for a while, what was written is copied from the
    // log into the file (HistoryStore::checkpoint), not during a download.
    QTimer* quiet_ = nullptr;
    bool written_ = false;       // since the last checkpoint
    std::int64_t uncounted_ = 0; // bytes beyond the limit, counted at the end
    std::int64_t limit_ = HistoryStore::kDefaultResponseLimit;
};
