#include "response/hex_dump.h"

#include <algorithm>

namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr int kOffsetWidth = 10; // "00000000  "
constexpr int kCharsColumn = 61; // after the pairs, two blanks and '|'

void putOffset(std::string& out, std::size_t offset)
{
    for (int shift = 28; shift >= 0; shift -= 4)
        out += kDigits[(offset >> shift) & 0xf];
}

// The column of byte j's first hex digit within its line.
int pairColumn(int j)
{
    return kOffsetWidth + 3 * j + (j >= 8 ? 1 : 0);
}

} // namespace

std::string hexDumpText(std::string_view bytes)
{
    std::string out;
    if (bytes.empty())
        return out;
    const std::size_t lines = (bytes.size() + 15) / 16;
    out.reserve(lines * 79 + 9);
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
        putOffset(out, at);
        out += "  ";
        for (std::size_t j = 0; j < 16; ++j) {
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
        out += "|\n";
    }
    putOffset(out, bytes.size());
    out += '\n';
    return out;
}

namespace hex_dump {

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
    return std::min(line * kBytesPerLine + static_cast<std::size_t>(j), total - 1);
}

ByteRange selectedBytes(int start, int length, std::size_t total)
{
    if (length <= 0 || total == 0)
        return {};
    const std::size_t first = byteAt(start, total);
    const std::size_t last = byteAt(start + length - 1, total);
    return {first, last >= first ? last - first + 1 : 0};
}

} // namespace hex_dump
