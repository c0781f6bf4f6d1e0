/*
 * Turns raw bytes into text for messages; both functions take a byte's high and low four bits as
 * indexes into one shared digit table.
 */
#include "transfer/shown_bytes.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

std::string shownBytes(std::string_view bytes, std::size_t limit)
{
    std::string out;
    const std::size_t count = bytes.size() < limit ? bytes.size() : limit;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned, because a negative char would make b >> 4 an index outside kHex.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    if (bytes.size() > limit)
        out += "...";
    return out;
}

std::string byteText(unsigned char byte)
{
    return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
}
