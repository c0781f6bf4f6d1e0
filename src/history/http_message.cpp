/*
 * Splits HTTP/1.x text into a first line, header fields and a body, and takes request and status
 * lines apart. readMessageHead runs first: its firstLine suits either line parser, its fields suit
 * fieldValue, and messageBody needs the head together with the same text, because bodyStart counts
 * from the start of that text and not from `from`. A line that does not parse gives nullopt, while
 * a message cut short still yields what it holds.
 */
#include "history/http_message.h"

#include <algorithm>

#include "core/text.h"
#include "response/chunked_decoder.h"
#include "response/header_scan.h"

MessageHead readMessageHead(std::string_view text, std::size_t from)
{
    MessageHead head;
    std::size_t at = std::min(from, text.size());
    bool first = true;
    bool lastWasField = false;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(at, (lf == std::string_view::npos ? text.size() : lf) - at);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = next;
        if (first) {
            head.firstLine = line;
            first = false;
            continue;
        }
        // Only an empty line closed by LF ends the head. Text that stops earlier leaves complete
        // false and bodyStart at the text's end.
        if (line.empty() && lf != std::string_view::npos) {
            head.complete = true;
            break;
        }
        // The line has at least one byte here, so front() is valid. A folded line after a dropped
        // line is not joined to an older field, since lastWasField is false by then.
        if ((line.front() == ' ' || line.front() == '\t') && lastWasField) {
            std::string& value = head.fields.back().value;
            const std::string_view more = trimBlanks(line);
            if (!more.empty())
                value += value.empty() ? std::string(more) : " " + std::string(more);
            continue;
        }
        const std::size_t colon = line.find(':');
        lastWasField = colon != std::string_view::npos;
        if (lastWasField)
            head.fields.push_back(
                {std::string(line.substr(0, colon)), std::string(trimBlanks(line.substr(colon + 1)))});
    }
    head.bodyStart = at;
    return head;
}

std::optional<std::string> fieldValue(const std::vector<HeaderField>& fields, std::string_view name)
{
    for (const HeaderField& field : fields)
        if (equalsNoCase(field.name, name))
            return field.value;
    return std::nullopt;
}

std::optional<RequestLine> parseRequestLine(std::string_view line)
{
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0)
        return std::nullopt;
    // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 bytes from 4.
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1)
        return std::nullopt;
    const std::string_view version = line.substr(second + 1);
    if (version.substr(0, 5) != "HTTP/" || version.find(' ') != std::string_view::npos)
        return std::nullopt;
    return RequestLine{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                       std::string(version)};
}

std::optional<StatusLine> parseStatusLine(std::string_view line)
{
    if (line.substr(0, 5) != "HTTP/")
        return std::nullopt;
    const std::size_t blank = line.find(' ');
    // The blank and three digits must fit: "HTTP/1.1 200" has its blank at 8 and needs 12 bytes.
    if (blank == std::string_view::npos || line.size() < blank + 4)
        return std::nullopt;
    const std::string_view code = line.substr(blank + 1, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::string_view rest = line.substr(blank + 4);
    // A fourth digit, as in "2000", lands here and is refused.
    if (!rest.empty() && rest.front() != ' ')
        return std::nullopt;
    return StatusLine{std::string(line.substr(0, blank)), std::stoi(std::string(code)),
                      std::string(rest.empty() ? rest : rest.substr(1))};
}

std::string messageBody(std::string_view text, const MessageHead& head)
{
    const std::string_view raw = text.substr(std::min(head.bodyStart, text.size()));
    bool chunked = false;
    std::int32_t length = -1;
    for (const HeaderField& field : head.fields) {
        const std::string line = field.name + ": " + field.value;
        // A later Transfer-Encoding line overrides an earlier one, while the first Content-Length
        // that gives a value of 0 or more stays.
        if (isTransferEncodingLine(line))
            chunked = lastCodingIsChunked(line);
        else if (isContentLengthLine(line) && length < 0)
            length = contentLengthValue(line);
    }
    if (chunked) {
        ChunkedDecoder decoder;
        std::string data;
        decoder.feed(raw, data);
        return decoder.failed() ? std::string(raw) : data;
    }
    if (length >= 0)
        return std::string(raw.substr(0, static_cast<std::size_t>(length)));
    return std::string(raw);
}
