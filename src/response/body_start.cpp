#include "response/body_start.h"

#include "core/text.h"

namespace {

// The box's header lines 0 to headerEnd, each with its CR LF.
std::string headerText(const std::vector<std::string>& lines, int headerEnd)
{
    std::string header;
    for (int k = 0; k <= headerEnd; ++k) {
        if (static_cast<std::size_t>(k) < lines.size())
            header += lines[static_cast<std::size_t>(k)];
        header += "\r\n";
    }
    return header;
}

} // namespace

BodyStart findBodyStart(std::string_view received, const std::vector<std::string>& lines, int headerEnd)
{
    BodyStart result;
    const std::size_t size = received.size();
    const int needed = headerEnd + 1;
    int seen = 0;
    std::size_t pos = 0;
    while (pos < size && seen < needed) {
        if (received[pos] == '\r')
            ++seen;
        ++pos;
    }
    if (seen < needed)
        return result;
    // Lone-LF header lines with CR bytes further on in the body would count
    // body bytes as header: the bytes passed must read as the box's header.
    if (normalizeBreaks(received.substr(0, pos)) != headerText(lines, headerEnd))
        return result;

    const std::size_t line0 = lines.empty() ? 0 : lines[0].size();
    if (line0 + 1 < size && received[line0 + 1] == '\n') {
        if (pos >= size) {
            result.status = BodyStartStatus::LfNotArrived;
            return result;
        }
        // The first line ends with CR LF but the empty line with a lone CR:
        // the byte after it is the body's, not a line break's.
        if (received[pos] != '\n')
            return result;
        ++pos;
    }
    result.status = BodyStartStatus::Found;
    result.position = static_cast<std::int32_t>(pos);
    return result;
}
