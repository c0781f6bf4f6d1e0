/*
 * Builds the sentences shown when saving, appending or searching ends, fails or needs more data.
 * Fixed texts are constants; those with sizes, offsets or reasons are put together from their
 * arguments, with decimal() turning the numbers into text. Nothing here keeps state or checks the
 * counts against each other, so callers pass values that already fit the sentence.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/text.h"

// The texts that To new, Append, the Whole loop and Find show.
namespace response_messages {

inline constexpr const char* kHeaderError = "Error in header!";
inline constexpr const char* kNoContentLength = "Cannot save content (no Content-Length header or invalid)!";
// Also the opening of doneAtClose() and doneDecoded(), so a change here shows in those too.
inline constexpr const char* kDone = "Done.";
inline constexpr const char* kNotFound = "Not found!";
inline constexpr const char* kSaveDataTitle = "Save response data:";
inline constexpr const char* kSaveTextTitle = "Save response text:";
inline constexpr const char* kAppendTitle = "Append response data to file:";
inline constexpr const char* kPromptCaption = "Brackenfold";
inline constexpr const char* kAppendPrompt = "Append X bytes, X =";
inline constexpr const char* kPausePrompt = "Time between retrieving chunks [ms]:";

// Cases the chunk gives no safe answer for; nothing is written.
inline constexpr const char* kNoChunkToSave = "The last receive failed, there is no chunk to save!";
inline constexpr const char* kNoChunkToAppend = "The last receive failed, there is no chunk to append!";
inline constexpr const char* kBodyStartUnclear =
    "Cannot find where the content begins: the header's lines do not end with CR LF or CR alike!";
inline constexpr const char* kBodyStartNotArrived =
    "Cannot find where the content begins: the chunk ends inside the line break after the header!";
inline constexpr const char* kNegativeCount = "The number of bytes to append cannot be negative!";

inline std::string moreBytes(std::int64_t count)
{
    return decimal(count) + " more bytes must be retrieved, then appended to this file.";
}

inline std::string surplus(std::int64_t count)
{
    return "There are " + decimal(count) + " bytes left, the content is too long.";
}

inline std::string connectionClosed(std::int64_t missing)
{
    return "The connection was closed; the file lacks " + decimal(missing) + " bytes.";
}

// A body write that failed; total below 0 when the body's length is not known.
inline std::string writeFailed(const std::string& path, const std::string& reason, std::int64_t held,
                               std::int64_t total)
{
    // The reason goes in without a full stop of its own, since one is added after it.
    std::string text = "Could not write to " + path + ": " + reason + ". The file holds " + decimal(held);
    // held 400 and total 1000 give "400 of 1000 bytes."; total -1 gives "400 bytes.". A total of 0
    // is a known length and is shown.
    if (total >= 0)
        text += " of " + decimal(total);
    return text + " bytes.";
}

inline constexpr const char* kCouldNotOpen = "Could not open file!";

// Bodies without a length: chunked, or ending when the server closes.
inline constexpr const char* kMoreContent = "More content must be retrieved, then appended to this file.";

// A body that ended with the connection's or the stream's failure (why: its
// sentence).
inline std::string endedHolding(const std::string& why, std::int64_t held)
{
    // why brings its own full stop: only a blank is put between the sentences.
    return why + " The file holds " + decimal(held) + " bytes.";
}

inline std::string doneAtClose(std::int64_t held)
{
    return std::string(kDone) + " The file holds " + decimal(held) + " bytes.";
}

inline std::string chunkedBroken(std::uint64_t offset, const std::string& reason, std::int64_t held)
{
    // The offset is a place in the chunked content, held a size of the file, so the two need not
    // match.
    return "The chunked content is invalid at byte " + decimal(static_cast<std::int64_t>(offset)) + ": " + reason +
           ". The file holds " + decimal(held) + " bytes.";
}

inline std::string chunkedCut(std::uint64_t offset, std::int64_t held)
{
    return "The connection was closed at byte " + decimal(static_cast<std::int64_t>(offset)) +
           " of the chunked content, before its last chunk; the file holds " + decimal(held) + " bytes.";
}

// Bodies saved decoded from their Content-Encoding.
// "Done." with both sizes: what the file holds, decoded, and what came.
inline std::string doneDecoded(std::int64_t written, const std::string& codings, std::int64_t received)
{
    // With 1000, gzip and 300 the text reads "Done. The file holds 1000 bytes, decoded (gzip) from
    // 300 bytes received."
    return std::string(kDone) + " The file holds " + decimal(written) + " bytes, decoded (" + codings + ") from " +
           decimal(received) + " bytes received.";
}

inline std::string cannotDecode(const std::string& coding, std::int64_t held)
{
    return "The content encoding " + coding + " cannot be decoded: the file holds the body as received, " +
           decimal(held) + " bytes.";
}

// writeDecodedBodyBytes() passes the decoder's failedAt() as offset, counted in encoded bytes, and
// the decoded size as held, so held can be the larger: byte 300 with 1000 bytes in the file.
inline std::string decodeFailed(const std::string& coding, std::uint64_t offset, const std::string& reason,
                                std::int64_t held)
{
    return "Could not decode the " + coding + " content at byte " + decimal(static_cast<std::int64_t>(offset)) + ": " +
           reason + ". The file holds " + decimal(held) + " decoded bytes.";
}

// Given when the stop flag is seen before the next piece is decoded; pieces written earlier stay
// in the file and are what held counts.
inline std::string decodingStopped(std::int64_t held)
{
    return "Decoding stopped. The file holds " + decimal(held) + " decoded bytes.";
}

// Once broken is set, writeDecodedBodyBytes() returns this before touching the file or the
// decoder, even for Truncate, so starting again takes a new BodyDecoding.
inline std::string decodingCannotGoOn(std::int64_t held)
{
    return "The decoded content cannot go on after a failed or stopped write. The file holds " + decimal(held) +
           " decoded bytes; save it again with To new.";
}

} // namespace response_messages
