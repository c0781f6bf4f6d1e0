/*
 * Exports the whole history by pulling records out of the store one at a time while the log is
 * written. The ids are collected first, then writeHar calls a source that loads the next record
 * and sends its text through a stream into FdBuffer, which passes full blocks to the descriptor.
 * Only after writing, flushing, syncing and closing have all succeeded does the finished file take
 * the requested name.
 */
#include "history/history_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <streambuf>
#include <unistd.h>
#include <vector>

#include "core/file_io.h"
#include "history/har_export.h"
#include "history/history_store.h"

namespace {

// An output stream buffer over a file descriptor: every byte through
// writeAll, the first failure kept.
class FdBuffer final : public std::streambuf {
public:
    explicit FdBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    const std::optional<Error>& failure() const { return failure_; }
    bool flushAll() { return drain() == 0; }

protected:
    int_type overflow(int_type c) override
    {
        if (drain() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain(); }

private:
    int drain()
    {
        // Once a write has failed nothing more is sent, so later bytes can't land after a gap, and
        // the first error stays the one reported.
        if (failure_)
            return -1;
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        if (Result<void> w = writeAll(fd_, pending); !w) {
            failure_ = w.error();
            return -1;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return 0;
    }

    int fd_;
    char buffer_[1 << 16];
    std::optional<Error> failure_;
};

Error exportError(const std::string& path, const std::string& reason)
{
    return Error{"The history could not be exported to " + path + ": " + reason, reason};
}

} // namespace

Result<std::size_t> exportHistory(const HistoryStore& store, const std::string& path, std::string_view version)
{
    // Oldest first: the list comes newest first.
    Result<std::size_t> total = store.count("");
    if (!total)
        return total.error();
    Result<std::vector<HistoryStore::Row>> rows = store.list("", *total);
    if (!rows)
        return rows.error();
    // Only ids are held for the whole run; requests and responses can be large, so each is loaded
    // when its turn comes.
    std::vector<std::int64_t> ids;
    ids.reserve(rows->size());
    for (auto it = rows->rbegin(); it != rows->rend(); ++it)
        ids.push_back(it->id);

    // Being in the same folder as the target keeps the final rename within one file system.
    // O_TRUNC drops what an earlier run left under this name.
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return exportError(path, std::strerror(errno));
    FdBuffer buffer(fd);
    std::ostream out(&buffer);
    std::size_t next = 0;
    const ExchangeSource source = [&]() -> Result<std::optional<ExchangeRecord>> {
        if (next == ids.size())
            return std::optional<ExchangeRecord>();
        // An exchange deleted since the ids were listed makes this fail, which ends the export.
        Result<ExchangeRecord> record = store.get(ids[next++]);
        if (!record)
            return record.error();
        return std::optional<ExchangeRecord>(std::move(record.value()));
    };
    Result<void> written = writeHar(source, out, version);
    // Up to 65536 bytes can still wait in the buffer, so this must come before fsync.
    const bool flushed = buffer.flushAll();
    std::optional<Error> failure;
    if (!written)
        failure = written.error();
    else if (!flushed || buffer.failure())
        failure = exportError(path, buffer.failure() ? buffer.failure()->reason : "the write failed");
    else if (::fsync(fd) != 0)
        failure = exportError(path, std::strerror(errno));
    // The descriptor is closed on every outcome, but an earlier failure keeps its place as the
    // reported one.
    if (::close(fd) != 0 && !failure)
        failure = exportError(path, std::strerror(errno));
    if (!failure && ::rename(part.c_str(), path.c_str()) != 0)
        failure = exportError(path, std::strerror(errno));
    if (failure) {
        ::unlink(part.c_str());
        return *failure;
    }
    return ids.size();
}
