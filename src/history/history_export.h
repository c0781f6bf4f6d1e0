#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

class HistoryStore;

// Writes every exchange of the store, oldest first, as HAR 1.2 to path: into
// "<path>.part" first (owner-only, as the history: it holds whatever was
// sent), flushed to the disk, then renamed over path, so that a failed export
// never leaves half a file under the name asked for. The count of exchanges
// written.
Result<std::size_t> exportHistory(const HistoryStore& store, const std::string& path, std::string_view version);
