#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading a recorded request or response as HTTP/1.x text, for the export:
// what can be read is read, nothing is refused.

struct HeaderField {
    std::string name, value;
    bool operator==(const HeaderField&) const = default;
};

struct MessageHead {
    std::string firstLine;           // without its line end
    std::vector<HeaderField> fields; // in order
    std::size_t bodyStart = 0;       // where the body begins; the text's end when the head did not end
    bool complete = false;           // an empty line ended the head
};

// The head of the message starting at `from`: lines end at LF (a CR before
// it dropped). A line starting with a blank or tab continues the field before
// it; a line without a colon is left out. Values lose their outer blanks.
MessageHead readMessageHead(std::string_view text, std::size_t from = 0);

// The first field of that name, in any letter case.
std::optional<std::string> fieldValue(const std::vector<HeaderField>& fields, std::string_view name);

struct RequestLine {
    std::string method, target, version;
};
// "METHOD target HTTP/x": three parts split at single blanks, the last
// starting with "HTTP/".
std::optional<RequestLine> parseRequestLine(std::string_view line);

struct StatusLine {
    std::string version;
    int code = 0;
    std::string reason;
};
// "HTTP/x code reason": three digits, the reason may be empty or missing.
std::optional<StatusLine> parseStatusLine(std::string_view line);

// The body bytes of a message whose head is `head`, from what was recorded:
// de-chunked when the last Transfer-Encoding is chunked (the raw bytes when
// the chunked framing is broken; the data so far when the recording stops in
// the middle), else cut to a valid Content-Length, else all bytes after the
// head.
std::string messageBody(std::string_view text, const MessageHead& head);
