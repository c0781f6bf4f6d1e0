// One received chunk of any bytes, read as To new reads it: the header from the
// lines of the response box, the body start from the raw bytes, then the
// counts of the first body part. Nothing may point outside the received bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "response/append_plan.h"
#include "response/body_start.h"
#include "response/header_scan.h"

namespace {

// The response box after a receive: the chunk's text up to its first zero
// byte, every lone CR or LF made CR LF, and the mark line when a zero came.
std::string boxText(std::string_view chunk)
{
    const std::size_t zero = chunk.find('\0');
    std::string text = normalizeBreaks(chunk.substr(0, zero));
    if (zero != std::string_view::npos)
        text += "\xAB"
                "BINARY DATA\xBB\r\n";
    return text;
}

// The length may be any number: a written negative one ("-3") stands as it is,
// and To new refuses every length below 0 before it looks for the body.
void checkScan(const HeaderScan& scan, const std::vector<std::string>& lines)
{
    FUZZ_CHECK(scan.headerEnd >= 0);
    const auto end = static_cast<std::size_t>(scan.headerEnd);
    if (scan.complete) {
        // The header ends at the first empty line (a line past the last reads empty).
        FUZZ_CHECK(end <= lines.size());
        FUZZ_CHECK(end == lines.size() || lines[end].empty());
        for (std::size_t k = 0; k < end; ++k)
            FUZZ_CHECK(!lines[k].empty());
    } else {
        FUZZ_CHECK(!lines.empty());
        for (const std::string& line : lines)
            FUZZ_CHECK(!line.empty());
    }
}

// The body start and the first write of To new stay within the received bytes.
void checkBody(std::string_view received, const std::vector<std::string>& lines, const HeaderScan& scan)
{
    const BodyStart start = findBodyStart(received, lines, scan.headerEnd);
    if (start.status != BodyStartStatus::Found)
        return;
    const auto rcvLength = static_cast<std::int32_t>(received.size());
    FUZZ_CHECK(start.position >= 0 && start.position <= rcvLength);
    // At least the header's lines and the empty line, each ending in a CR, were passed.
    std::int64_t crs = 0;
    for (std::int32_t i = 0; i < start.position; ++i)
        crs += received[static_cast<std::size_t>(i)] == '\r';
    FUZZ_CHECK(crs == std::int64_t{scan.headerEnd} + 1);
    const char last = received[static_cast<std::size_t>(start.position) - 1];
    FUZZ_CHECK(last == '\r' || last == '\n');

    if (scan.contentLength < 0)
        return;
    const ToNewPlan plan = planToNew(rcvLength, start.position, scan.contentLength);
    FUZZ_CHECK(plan.received == rcvLength - start.position);
    FUZZ_CHECK(plan.write >= 0 && plan.surplus >= 0);
    FUZZ_CHECK(std::int64_t{start.position} + plan.write <= rcvLength);
    if (plan.complete())
        FUZZ_CHECK(plan.write == scan.contentLength && plan.write + plan.surplus == plan.received);
    else
        FUZZ_CHECK(plan.write == plan.received && plan.remaining > 0 && plan.surplus == 0);
}

void readChunk(std::string_view received, std::string_view shown)
{
    const std::vector<std::string> lines = splitLines(boxText(shown));
    const HeaderScan scan = scanHeader(lines);
    checkScan(scan, lines);
    if (scan.complete)
        checkBody(received, lines, scan);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One receive asks for at most kMaxReceive bytes.
    const std::string_view chunk(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, kMaxReceive));
    readChunk(chunk, chunk);
    // The body start looks at the received bytes only, even when the box shows
    // other text than they hold.
    const std::size_t half = chunk.size() / 2;
    readChunk(chunk.substr(0, half), chunk.substr(half));
    return 0;
}
