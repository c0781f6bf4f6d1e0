#pragma once

#include <cstdint>

// How many body bytes a chunk holds and how many reach the body file.

// To new: the first chunk, its body beginning at bodyStart.
struct ToNewPlan {
    std::int32_t received = 0;  // body bytes in this chunk
    std::int32_t remaining = 0; // content length minus received; above 0 when later chunks must follow
    std::int32_t write = 0;     // bytes to write from the body start
    std::int32_t surplus = 0;   // bytes after the body in this chunk (when remaining is below 0)
    bool complete() const { return remaining <= 0; }
};

// rcvLength and bodyStart with 0 <= bodyStart <= rcvLength; contentLength >= 0.
ToNewPlan planToNew(std::int32_t rcvLength, std::int32_t bodyStart, std::int32_t contentLength);

// Append: a later chunk of rcvLength bytes while bytesToAppend are missing.
struct AppendPlan {
    std::int32_t d = 0;       // bytes the body still lacks after this whole chunk
    std::int32_t write = 0;   // bytes to write from the chunk's start
    std::int32_t surplus = 0; // bytes after the body in this chunk (-d when d is below 0)
    bool complete() const { return d <= 0; }
};

// bytesToAppend >= 0 and rcvLength >= 0.
AppendPlan planAppend(std::int32_t bytesToAppend, std::int32_t rcvLength);
