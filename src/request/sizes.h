#pragma once

#include <cstdint>
#include <string>

// Sizes are 64-bit: a content file of 2 GiB or more shows and sets its true size.

// The caption of the size label: "Size: <T>B", or with the content file sent
// behind the text "Size: <T+F>B (File: <F>B)".
std::string sizeCaption(std::int64_t textLength, std::int64_t fileLength, bool use, bool useFile);

// What "Set Content-Length header" does: the header's value, whether the line
// is included, and the new state of the "Use" tick.
struct ContentLengthSetting {
    std::int64_t length = 0;
    int include = 0;
    bool use = false;
};

// The content's size: the file's when the content comes from the file, the
// typed text's otherwise.
ContentLengthSetting contentLengthSetting(bool useFile, std::int64_t fileLength, std::int64_t typedLength);
