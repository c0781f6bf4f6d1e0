/*
 * Appends strings and numbers to JSON text under construction. Strings are consumed from the
 * front, alternating between runs copied whole and single bytes or UTF-8 sequences that need a
 * decision. Numbers are formatted into a local buffer and trimmed before they reach the output.
 */
#include "history/json_text.h"

#include <charconv>
#include <cmath>

#include "core/utf8.h"

void appendJsonString(std::string& out, std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += '"';
    while (!bytes.empty()) {
        // Runs of plain characters go in at once.
        std::size_t plain = 0;
        while (plain < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[plain]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++plain;
        }
        if (plain > 0) {
            out.append(bytes.data(), plain);
            bytes.remove_prefix(plain);
            continue;
        }
        // The run was empty, so this byte is a quote, a backslash, a control byte or the start of
        // something outside ASCII.
        const auto b = static_cast<unsigned char>(bytes[0]);
        if (b >= 0x80) {
            const std::size_t n = utf8SequenceLength(bytes);
            if (n == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD
                // Only one byte is dropped, so a valid sequence right after a bad byte is still
                // recognised.
                bytes.remove_prefix(1);
            } else {
                out.append(bytes.data(), n);
                bytes.remove_prefix(n);
            }
            continue;
        }
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20) {
                out += "\\u00";
                out += kDigits[b >> 4];
                out += kDigits[b & 0xf];
            } else {
                out += static_cast<char>(b);
            }
        }
        bytes.remove_prefix(1);
    }
    out += '"';
}

void appendJsonNumber(std::string& out, double value)
{
    if (!std::isfinite(value))
        value = -1;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (error != std::errc{}) { // only for values too long for the buffer
        out += "-1";
        return;
    }
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // Three decimals are written every time, so the point stops this loop before the integer's own
    // zeros: "100.000" becomes "100." and then "100".
    while (text.back() == '0')
        text.remove_suffix(1);
    if (text.back() == '.')
        text.remove_suffix(1);
    // A tiny negative such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
    if (text == "-0")
        text = "0";
    out += text;
}
