#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Every frame of one HTTP/2 connection as text, in the order sent and
// received: one entry per frame, its first line
//     "  1234 ms > HEADERS stream 1 flags END_STREAM|END_HEADERS length 31"
// (milliseconds since the session began, ">" sent or "<" received, type,
// stream, flags by name, payload length), then the frame's fields on lines of
// their own, indented.
//
// Append-only and thread-safe: the connection's thread appends, a window may
// copy the entries from any thread at any time. After kMaxEntries entries one
// last entry says so and later frames are not logged, so a server that sends
// frames without end cannot fill the memory.
class FrameLog {
public:
    static constexpr std::size_t kMaxEntries = 100000;

    void append(std::string entry);

    // A copy of the entries from index `from` on (none when from is past the end).
    std::vector<std::string> entries(std::size_t from = 0) const;
    std::size_t size() const;
    // All entries, each ending in a line break.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    bool full_ = false;
};
