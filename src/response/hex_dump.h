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

// The dump line by line, for a view that makes only the lines it shows. Its
// lines are those of hexDumpText: one per 16 bytes and the line of the total
// (none for no bytes). Line lineCount(total) is the empty one after the last
// break, where a caret at the very end stands.
std::size_t lineCount(std::size_t total);
// Line `index` without its break.
std::string lineText(std::string_view bytes, std::size_t index);
// Its length, known from the byte count alone.
int lineLength(std::size_t total, std::size_t index);
// Where it starts, each break before it counted as two characters.
int lineStart(std::size_t total, std::size_t index);
// The length of the whole dump, its breaks counted as two.
int textLength(std::size_t total);

// The line a position falls in and its column there. A position between a
// CR and its LF stands at the start of the next line, as in the response
// box; one outside the text, at the nearer end.
struct Spot {
    std::size_t line = 0;
    int column = 0;
};
Spot spotAt(int position, std::size_t total);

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
