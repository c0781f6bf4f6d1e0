#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "history/exchange_record.h"

struct sqlite3;

// The history of exchanges in one SQLite database file. Several copies of the
// program may record into the same file at once (a write waits up to a few
// seconds for another's to end). One store is used from one thread at a time.
//
// Every write is a transaction of its own, so a program killed in the middle
// of an exchange keeps every earlier one and what this one had received.
// Write errors (a full disk...) come back as an Error whose message the user
// can read; the caller then stops recording.
class HistoryStore {
public:
    static constexpr std::int64_t kDefaultResponseLimit = 10 * 1000 * 1000;
    // The most bytes of a request line or status line kept for the list; a
    // response's first line is looked for this far into it.
    static constexpr std::size_t kFirstLineLimit = 64 * 1024;

    // One line of the history list.
    struct Row {
        std::int64_t id = 0;
        std::int64_t startedMs = 0;
        std::string server;
        std::int32_t port = 0;
        bool tls = false;
        std::string requestLine;
        std::string statusLine; // empty until the response's first line has come
        std::int64_t size = 0;  // every byte received
        double durationMs = -1;
        bool operator==(const Row&) const = default;
    };

    // Opens the file, or makes it (owner-only: 0600, its -wal and -shm files
    // too). A file that is not a history database or is damaged is renamed
    // aside to "<path>.damaged-<YYYYMMDD-HHMMSS>" (never deleted) and the
    // Error's message says so and where; the next open makes a fresh file.
    // responseLimit: the most bytes of one response kept.
    static Result<std::unique_ptr<HistoryStore>> open(const std::string& path,
                                                      std::int64_t responseLimit = kDefaultResponseLimit);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Recording, piece by piece.
    // The Send: everything of head but the response and what is only known
    // at the end (id, response, responseSize, durationMs, timings, tlsDetails,
    // ending are not read). The new exchange's id.
    Result<std::int64_t> begin(const ExchangeRecord& head);
    // Bytes received: all counted in the size, kept up to the response limit.
    Result<void> appendResponse(std::int64_t id, std::string_view bytes);
    // Bytes received beyond what is kept: counted in the size only.
    Result<void> countResponse(std::int64_t id, std::int64_t bytes);
    // The end of the exchange.
    Result<void> finish(std::int64_t id, double durationMs, const ExchangeTimings& timings,
                        const std::string& tlsDetails, const std::string& ending);

    // Reading.
    // Newest first (by startedMs, then by id). filter: text found, ASCII
    // letters in either case, in the request line, the status line or the
    // server; any bytes; empty matches all.
    Result<std::vector<Row>> list(std::string_view filter, std::size_t limit, std::size_t offset = 0) const;
    Result<std::size_t> count(std::string_view filter) const;
    // The whole record, its response joined from its pieces.
    Result<ExchangeRecord> get(std::int64_t id) const;

    // Copies what the write-ahead log holds into the file itself, while no
    // response is arriving: the copy costs as much as the writes did, so it
    // is kept out of a fast download.
    Result<void> checkpoint();

    // Forgetting. Ids no longer in the history are passed over.
    Result<void> remove(const std::vector<std::int64_t>& ids);
    // Every exchange, then the file gives the space back.
    Result<void> clear();

    const std::string& path() const { return path_; }
    std::int64_t responseLimit() const { return responseLimit_; }

private:
    HistoryStore(sqlite3* db, std::string path, std::int64_t responseLimit);

    Error writeError(int code) const;
    Error readError(int code) const;
    // The first kFirstLineLimit bytes kept of the response, where its status
    // line is looked for.
    Result<std::string> responseHead(std::int64_t id) const;
    // Where an exchange's response stands, inside a write: the bytes kept so
    // far and whether its status line is still to be settled.
    struct Progress {
        std::int64_t stored = 0;
        bool statusPending = false;
    };
    Result<Progress> progress(std::int64_t id) const;

    sqlite3* db_;
    std::string path_;
    std::int64_t responseLimit_;
};
