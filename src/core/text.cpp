/*
 * Parses numbers, splits and normalizes line breaks, and compares text byte by byte, without using
 * the locale. lineEndsOf and normalizeBreaks walk a text by the same pairing rule, so the n-th
 * entry of one describes the n-th break written by the other.
 */
#include "core/text.h"

#include <limits>

std::optional<std::int32_t> parseWholeNumber(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses the empty text as well as a lone sign.
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked at each digit so that a long text cannot overflow the 64-bit value. The extra 1
        // admits 2147483648, which is valid only after a minus sign; without one the range check
        // below refuses it.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// Only the CR LF pair splits; a lone CR or LF stays inside its line. "a\r\n\r\nb" gives "a", ""
// and "b".
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t br = text.find("\r\n", start);
        if (br == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, br - start));
        start = br + 2;
    }
    return lines;
}

std::vector<LineEnd> lineEndsOf(std::string_view text)
{
    std::vector<LineEnd> ends;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            const bool pair = i + 1 < text.size() && text[i + 1] == '\n';
            ends.push_back(pair ? LineEnd::CrLf : LineEnd::Cr);
            // Steps over the LF of a pair, which would otherwise count as a second break: "\r\r\n"
            // gives Cr, then CrLf.
            i += pair ? 1 : 0;
        } else if (text[i] == '\n') {
            ends.push_back(LineEnd::Lf);
        }
    }
    return ends;
}

std::string normalizeBreaks(std::string_view text)
{
    std::string out;
    // The extra sixteenth is only a first guess for added bytes; the string still grows when there
    // are more breaks.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Returns a view into the caller's text, which must outlive it. A text of blanks alone gives an
// empty view.
std::string_view trimBlanks(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}
