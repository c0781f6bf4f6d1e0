#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the header of a response ends and what it says about the body's
// framing, read from the lines of the response box.
struct HeaderScan {
    // false: a non-empty line was the last line before an empty line came
    // (the header has not arrived whole).
    bool complete = false;
    // The empty line that ends the header, counted from 0.
    int headerEnd = 0;
    // The announced body length; -1 when none was seen or it was refused.
    std::int32_t contentLength = -1;
    // A Content-Length value was not a length, or two values disagreed.
    bool lengthRefused = false;
    // A Transfer-Encoding line was seen, and whether its last coding is chunked.
    bool transferEncoding = false;
    bool chunked = false;
    // The status code of the first line ("HTTP/1.1 204 ..."); -1 without one.
    int status = -1;
    // The values of the Content-Encoding lines, in the order they came.
    std::vector<std::string> contentEncodings;
};

// A header line named Content-Length in any letter case, the colon right
// after the name (field names have no blanks).
bool isContentLengthLine(std::string_view line);
// The value of such a line: one length, or a comma list of equal lengths, with
// blanks or tabs around each; decimal digits only (leading zeros allowed),
// within the signed 32-bit range. -1 when not one (a sign, inner blanks,
// disagreeing values, empty, too large).
std::int32_t contentLengthValue(std::string_view line);

// A header line named Transfer-Encoding in any letter case.
bool isTransferEncodingLine(std::string_view line);
// Whether the last coding of such a line's comma list is "chunked" (any case).
bool lastCodingIsChunked(std::string_view line);

// Reading a line beyond the last gives an empty line, so an empty box ends its
// header at line 0 with no length.
HeaderScan scanHeader(const std::vector<std::string>& lines);
