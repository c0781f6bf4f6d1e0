/*
 * Renders bytes as a hex dump and converts between positions in that text and byte offsets. The
 * layout is fixed, so lengths and line starts come from the byte count alone, without making the
 * text. hexDumpText() ends lines with one LF, while the position functions count two characters
 * per break. The column constants, the rendering and the position arithmetic describe one layout
 * and must change together.
 */
#include "response/hex_dump.h"

#include <algorithm>

namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int kOffsetWidth = 10; // "00000000  "
// 10 for the offset, 16 * 3 for the pairs, one blank after the eighth, one more and the '|' give
// 61.
constexpr int kCharsColumn = 61; // after the pairs, two blanks and '|'

void putOffset(std::string& out, std::size_t offset)
{
    for (int shift = 28; shift >= 0; shift -= 4)
        out += kDigits[(offset >> shift) & 0xf];
}

// The column of byte j's first hex digit within its line.
int pairColumn(int j)
{
    // Byte 7 starts at 10 + 21 = 31 and byte 8 at 10 + 24 + 1 = 35, past the extra blank.
    return kOffsetWidth + 3 * j + (j >= 8 ? 1 : 0);
}

// Line `index` of the dump, without its break.
void appendLine(std::string& out, std::string_view bytes, std::size_t index)
{
    const std::size_t at = index * hex_dump::kBytesPerLine;
    if (at >= bytes.size()) {
        putOffset(out, bytes.size()); // the line of the total
        return;
    }
    const std::size_t n = std::min<std::size_t>(hex_dump::kBytesPerLine, bytes.size() - at);
    putOffset(out, at);
    out += "  ";
    for (std::size_t j = 0; j < hex_dump::kBytesPerLine; ++j) {
        if (j < n) {
            const auto b = static_cast<unsigned char>(bytes[at + j]);
            out += kDigits[b >> 4];
            out += kDigits[b & 0xf];
            out += ' ';
        } else {
            out += "   ";
        }
        if (j == 7)
            out += ' ';
    }
    out += " |";
    for (std::size_t j = 0; j < n; ++j) {
        const auto b = static_cast<unsigned char>(bytes[at + j]);
        out += b >= 0x20 && b <= 0x7e ? static_cast<char>(b) : '.';
    }
    out += '|';
}

} // namespace

std::string hexDumpText(std::string_view bytes)
{
    std::string out;
    const std::size_t lines = hex_dump::lineCount(bytes.size());
    out.reserve(static_cast<std::size_t>(hex_dump::textLength(bytes.size())));
    for (std::size_t line = 0; line < lines; ++line) {
        appendLine(out, bytes, line);
        out += '\n';
    }
    return out;
}

namespace hex_dump {

std::size_t lineCount(std::size_t total)
{
    // 17 bytes make two data lines and the total's: (17 + 15) / 16 + 1 = 3.
    return total == 0 ? 0 : (total + kBytesPerLine - 1) / kBytesPerLine + 1;
}

std::string lineText(std::string_view bytes, std::size_t index)
{
    std::string out;
    if (index < lineCount(bytes.size()))
        appendLine(out, bytes, index);
    return out;
}

int lineLength(std::size_t total, std::size_t index)
{
    const std::size_t lines = lineCount(total);
    if (index + 1 == lines)
        return kOffsetWidth - 2; // the total: its offset alone
    if (index >= lines)
        return 0;
    const std::size_t n = std::min<std::size_t>(kBytesPerLine, total - index * kBytesPerLine);
    return kCharsColumn + static_cast<int>(n) + 1; // the characters and the closing '|'
}

int lineStart(std::size_t total, std::size_t index)
{
    // Every line but the last two is full; the last data line may be short.
    const std::size_t full = total / kBytesPerLine;
    const std::size_t before = std::min(index, full);
    int start = static_cast<int>(before) * kLineStride;
    for (std::size_t line = before; line < index && line < lineCount(total); ++line)
        start += lineLength(total, line) + 2;
    return start;
}

int textLength(std::size_t total)
{
    return lineStart(total, lineCount(total));
}

Spot spotAt(int position, std::size_t total)
{
    const std::size_t lines = lineCount(total);
    const int end = textLength(total);
    const int at = std::clamp(position, 0, end);
    // Also takes the empty dump, where lines - 1 below would wrap around.
    if (at == end)
        return {lines, 0};
    std::size_t line = std::min(static_cast<std::size_t>(at / kLineStride), lines - 1);
    // A short last data line moves the total's line up.
    while (line + 1 < lines && at >= lineStart(total, line + 1))
        ++line;
    while (line > 0 && at < lineStart(total, line))
        --line;
    const int column = at - lineStart(total, line);
    // Column 78 of a full line stands before the CR, 79 between CR and LF.
    if (column > lineLength(total, line))
        return {line + 1, 0};
    return {line, column};
}

int hexPosition(std::size_t offset)
{
    return static_cast<int>(offset / kBytesPerLine) * kLineStride +
           pairColumn(static_cast<int>(offset % kBytesPerLine));
}

std::size_t byteAt(int position, std::size_t total)
{
    if (total == 0 || position < 0)
        return 0;
    const auto line = static_cast<std::size_t>(position / kLineStride);
    const int column = position % kLineStride;
    int j = 0;
    if (column >= kCharsColumn)
        j = std::min(column - kCharsColumn, kBytesPerLine - 1);
    else if (column >= kOffsetWidth)
        j = std::min((column - kOffsetWidth - (column >= pairColumn(8) ? 1 : 0)) / 3, kBytesPerLine - 1);
    // On the total's line the sum can pass the end: with 20 bytes, position 150 gives 16 + 9 = 25,
    // held at 19.
    return std::min(line * kBytesPerLine + static_cast<std::size_t>(j), total - 1);
}

ByteRange selectedBytes(int start, int length, std::size_t total)
{
    if (length <= 0 || total == 0)
        return {};
    const std::size_t first = byteAt(start, total);
    // Takes the selection's last character, not the one after it, so two characters from position
    // 10 touch byte 0 alone.
    const std::size_t last = byteAt(start + length - 1, total);
    return {first, last >= first ? last - first + 1 : 0};
}

} // namespace hex_dump
