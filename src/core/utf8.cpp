/*
 * Checks and converts byte strings around one decoder, utf8SequenceLength, which measures the
 * sequence at the front of a view. The checks call it repeatedly and cut off what it measured,
 * until the view is empty or it returns 0.
 */
#include "core/utf8.h"

#include <cstdint>

// Returns 0 for an empty view and for a malformed or cut-off sequence. C3 A9 decodes to 3 << 6 |
// 0x29 = 0xE9, so the length is 2.
std::size_t utf8SequenceLength(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return 1;
    std::size_t n;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Refuses values that a shorter form could hold (C0 80 decodes to 0, below 0x80), surrogates,
    // and values past the Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool isUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t n = utf8SequenceLength(bytes);
        if (n == 0)
            return false;
        bytes.remove_prefix(n);
    }
    return true;
}

// True only if the whole text is valid and has a character beyond ASCII; plain ASCII and empty
// text give false.
bool isMultiByteUtf8(std::string_view bytes)
{
    bool multi = false;
    while (!bytes.empty()) {
        const std::size_t n = utf8SequenceLength(bytes);
        if (n == 0)
            return false;
        multi = multi || n > 1;
        bytes.remove_prefix(n);
    }
    return multi;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // The top two bits go into the first byte and the low six into the second: E9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// One invalid byte makes the whole name count as Latin-1, so its valid sequences are converted
// byte by byte too.
std::string storedNameToUtf8(std::string_view stored)
{
    return isUtf8(stored) ? std::string(stored) : latin1ToUtf8(stored);
}
