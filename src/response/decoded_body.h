#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "response/body_file.h"
#include "response/content_coding.h"
#include "response/content_decoder.h"

// A body saved decoded from its Content-Encoding: the decoder that runs across
// the body's pieces and what has been taken and written so far. Used by the
// disk job's thread while a write runs and by the owner between writes, never
// by both at once; only `stop` is touched from the owner's thread during a write.
struct BodyDecoding {
    explicit BodyDecoding(std::vector<Coding> list) : codings(list), decoder(std::move(list)) {}

    std::vector<Coding> codings;
    ContentDecoder decoder;
    std::int64_t received = 0; // bytes of the encoded body handed over
    std::int64_t written = 0;  // decoded bytes in the file
    // A write failed, or was stopped, in the middle of a piece: the decoder has
    // moved past bytes the file lacks, so the body cannot go on.
    bool broken = false;
    std::atomic<bool> stop{false}; // the owner's Stop: the write ends between two pieces
};

// Decodes this piece of the encoded body and writes what it gives to the file
// at path, in pieces of at most 64 KiB, each written before the next is made,
// so memory stays flat at any ratio. Truncate empties the file first. end: the
// body ends with this piece, so the encoded stream must be complete.
// Errors: the write's own (as writeBodyBytes words them), a decoding error
// (response_messages::decodeFailed), a Stop, or a body that cannot go on.
Result<BodyWritten> writeDecodedBodyBytes(const std::string& path, std::string_view encoded, BodyOpen mode,
                                          BodyDecoding& decoding, bool end);
