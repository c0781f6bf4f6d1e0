#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The hex view of a chunk: the very lines `hexdump -v -C` prints for its bytes.
// Each line holds 16 bytes: an 8-digit lower-case hex offset, two blanks, the
// bytes as hex pairs (a blank after each, one more after the eighth), a blank,
// then the bytes as characters between '|' and '|' ('.' outside 0x20-0x7e). The
// last line may be shorter; a line with the total length follows. Lines end
// in LF; no bytes, no lines.
std::string hexDumpText(std::string_view bytes);

// Positions in the dump as the response box holds it, its lines ending in CR LF.
namespace hex_dump {

inline constexpr int kBytesPerLine = 16;
inline constexpr int kLineStride = 80; // 78 characters and CR LF

// Where the first hex digit of the byte at offset stands.
int hexPosition(std::size_t offset);

// The byte a position falls on: the one whose hex pair or character column
// holds it, the line's first byte left of its pairs and its last one right of
// them; never beyond the last byte (total must be > 0).
std::size_t byteAt(int position, std::size_t total);

// The bytes a selection touches: first and count (0 for an empty selection).
struct ByteRange {
    std::size_t first = 0;
    std::size_t count = 0;
};
ByteRange selectedBytes(int start, int length, std::size_t total);

} // namespace hex_dump
