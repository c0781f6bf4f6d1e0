/*
 * Keeps a bounded list of text entries behind one mutex, which readers hold while they copy, so
 * they get whole entries and no references into the list.
 */
#include "protocol/frame_log.h"

void FrameLog::append(std::string entry)
{
    std::lock_guard lock(mutex_);
    if (full_)
        return;
    // With 99999 entries held, the notice takes the last slot, so the total stops at kMaxEntries.
    if (entries_.size() + 1 >= kMaxEntries) {
        entries_.emplace_back("(the log is full: later frames are not logged)");
        full_ = true;
        return;
    }
    entries_.push_back(std::move(entry));
}

std::vector<std::string> FrameLog::entries(std::size_t from) const
{
    std::lock_guard lock(mutex_);
    if (from >= entries_.size())
        return {};
    return {entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end()};
}

std::size_t FrameLog::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::string FrameLog::text() const
{
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& e : entries_) {
        out += e;
        out += '\n';
    }
    return out;
}
