#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

// The bytes of one send: the request text, then the content file's bytes when
// the file goes with it. Together they fit kSendBufferSize bytes (core/limits.h).
//
// fileLength is the file's size as measured before (64 bits, so no size slips
// through); with includeFile false the file is not touched. The size test comes
// before anything is copied or read. Only fileLength bytes are read even when
// the file has grown since. The error's message is the text the user reads:
// transfer_messages::kTooLarge when text and file together exceed the limit
// (nothing was read), kContentFileNotOpened when the file cannot be opened for
// reading, kContentFileShort when it gave fewer than fileLength bytes.
Result<std::string> assembleRequest(const std::string& text, bool includeFile, const std::string& fileName,
                                    std::int64_t fileLength);
