#include "response/header_scan.h"

#include "core/text.h"

namespace {
constexpr std::string_view kContentLength = "Content-Length: ";
constexpr std::size_t kValueWidth = 10; // a longer value is cut after its 10th character
} // namespace

bool isContentLengthLine(std::string_view line)
{
    return line.starts_with(kContentLength);
}

std::int32_t contentLengthValue(std::string_view line)
{
    const std::string_view value = line.substr(kContentLength.size(), kValueWidth);
    return parseWholeNumber(value).value_or(-1);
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
        if (k + 1 == count)
            return scan;
        if (isContentLengthLine(line))
            scan.contentLength = contentLengthValue(line);
    }
}
