#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the header of a response ends and what its "Content-Length: " line says,
// read from the lines of the response box.
struct HeaderScan {
    // false: a non-empty line was the last line before an empty line came
    // (the header has not arrived whole).
    bool complete = false;
    // The empty line that ends the header, counted from 0.
    int headerEnd = 0;
    // The announced body length; -1 when no valid value was seen.
    std::int32_t contentLength = -1;
};

// A line that begins with "Content-Length: " (exact case, one blank after the colon).
bool isContentLengthLine(std::string_view line);
// The value of such a line: the 10 characters after the prefix as a whole
// number, -1 when they are not one (empty, a trailing blank, too large).
std::int32_t contentLengthValue(std::string_view line);

// Reading a line beyond the last gives an empty line, so an empty box ends its
// header at line 0 with no length.
HeaderScan scanHeader(const std::vector<std::string>& lines);
