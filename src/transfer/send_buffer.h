#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/limits.h"

// The bytes of one send: the request text, then the content file's bytes when
// the file goes with it. Everything fits one buffer of kSendBufferSize bytes.
struct SendBuffer {
    enum class Outcome {
        Ready,         // bytes[0, total) is what goes out
        TooLarge,      // text and file together exceed the buffer; nothing was read
        FileNotOpened, // the file cannot be opened for reading
        FileShort,     // the file gave fewer than fileLength bytes
    };

    std::array<char, kSendBufferSize> bytes{};
    std::size_t total = 0;

    // fileLength is the file's size as measured before (64 bits, so no size
    // slips through); with includeFile false the file is not touched. The size
    // test comes before anything is copied or read. Only fileLength bytes are
    // read even when the file has grown since.
    Outcome assemble(const std::string& text, bool includeFile, const std::string& fileName, std::int64_t fileLength);
};
