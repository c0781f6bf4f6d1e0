/*
 * Walks the header of a response line by line up to the first empty line and gathers what decides
 * the body's framing: length, transfer coding, content codings and status. Names match in any
 * letter case, while a length is parsed strictly, so a doubtful one is refused rather than
 * guessed. The line parsers keep no state; what several lines say together is settled in
 * scanHeader().
 */
#include "response/header_scan.h"

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace {

// The value of a line "name: value" when its name is `name` in any case.
std::optional<std::string_view> fieldValue(std::string_view line, std::string_view name)
{
    // The length is tested first, so reading the character at name.size() stays inside the line.
    // The colon must stand right there: "Content-Length : 5" does not match.
    if (line.size() <= name.size() || line[name.size()] != ':' || !equalsNoCase(line.substr(0, name.size()), name))
        return std::nullopt;
    return line.substr(name.size() + 1);
}

constexpr std::string_view kContentLength = "Content-Length";
constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
constexpr std::string_view kContentEncoding = "Content-Encoding";

// "HTTP/x.y NNN ...": the three digits after the first blank.
int statusCode(std::string_view line)
{
    if (!line.starts_with("HTTP/"))
        return -1;
    const std::size_t blank = line.find(' ');
    // Three characters must follow the blank: in "HTTP/1.1 204" it stands at 8, so 12 characters
    // are enough and the reason phrase may be missing.
    if (blank == std::string_view::npos || line.size() < blank + 4)
        return -1;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > blank + 4 && line[blank + 4] != ' ')
        return -1;
    return code;
}

} // namespace

bool isContentLengthLine(std::string_view line)
{
    return fieldValue(line, kContentLength).has_value();
}

std::int32_t contentLengthValue(std::string_view line)
{
    const std::optional<std::string_view> value = fieldValue(line, kContentLength);
    if (!value)
        return -1;
    std::int64_t agreed = -1;
    std::string_view rest = *value;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = trimBlanks(rest.substr(0, comma));
        // Refuses "5,,5" and "5,": a comma must have a value on both sides.
        if (item.empty())
            return -1;
        std::int64_t n = 0;
        for (const char c : item) {
            if (c < '0' || c > '9')
                return -1;
            n = n * 10 + (c - '0');
            // Tested after each digit, so n never gets past ten times INT32_MAX plus 9 and cannot
            // overflow its 64 bits, however many digits come.
            if (n > INT32_MAX)
                return -1;
        }
        if (agreed >= 0 && n != agreed)
            return -1;
        agreed = n;
        if (comma == std::string_view::npos)
            return static_cast<std::int32_t>(agreed);
        rest.remove_prefix(comma + 1);
    }
}

bool isTransferEncodingLine(std::string_view line)
{
    return fieldValue(line, kTransferEncoding).has_value();
}

bool lastCodingIsChunked(std::string_view line)
{
    const std::optional<std::string_view> value = fieldValue(line, kTransferEncoding);
    if (!value)
        return false;
    std::string_view list = trimBlanks(*value);
    // Empty list elements count for nothing ("chunked, " is chunked).
    while (!list.empty() && (list.back() == ',' || list.back() == ' ' || list.back() == '\t'))
        list.remove_suffix(1);
    const std::size_t comma = list.rfind(',');
    const std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
    // A coding may carry parameters ("chunked;x=y" is not chunked itself).
    return equalsNoCase(trimBlanks(last), "chunked");
}

HeaderScan scanHeader(const std::vector<std::string>& lines)
{
    HeaderScan scan;
    const std::size_t count = lines.size();
    for (std::size_t k = 0;; ++k) {
        const std::string_view line = k < count ? std::string_view(lines[k]) : std::string_view();
        if (line.empty()) {
            scan.complete = true;
            scan.headerEnd = static_cast<int>(k);
            return scan;
        }
        // The last line may have arrived only in part ("Content-Length: 12" of 1234), so it is not
        // read and complete stays false.
        if (k + 1 == count)
            return scan;
        if (k == 0)
            scan.status = statusCode(line);
        if (isContentLengthLine(line)) {
            const std::int32_t value = contentLengthValue(line);
            // A refusal sticks: after 5 and 7, a third line with 5 still leaves contentLength at
            // -1.
            if (value < 0 || (scan.contentLength >= 0 && value != scan.contentLength))
                scan.lengthRefused = true;
            scan.contentLength = scan.lengthRefused ? -1 : value;
        } else if (isTransferEncodingLine(line)) {
            // Codings of several lines make one list: the last line's last one counts.
            scan.transferEncoding = true;
            scan.chunked = lastCodingIsChunked(line);
        } else if (const std::optional<std::string_view> coding = fieldValue(line, kContentEncoding)) {
            scan.contentEncodings.emplace_back(*coding);
        }
    }
}
