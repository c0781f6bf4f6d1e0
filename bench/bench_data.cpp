/*
 * Builds fixed-format benchmark inputs: HTTP response chunks, request content and a filled
 * settings record. Text comes from numbered line generators, is grown past the wanted size and
 * then cut, so a given size yields the same bytes each run. The settings builder fills the
 * histories and headers first, because it measures the request they produce before sizing the
 * content to fit.
 */
#include "bench_data.h"

#include <cstdio>
#include <span>

#include "core/text.h"
#include "request/request_text.h"

namespace bench_data {

namespace {

std::string bodyLine(std::size_t n)
{
    char line[96];
    std::snprintf(line, sizeof line, "<p>Line %06zu of the body: some text to look through, %s.</p>", n,
                  (n % 3) == 0 ? "Lorem Ipsum" : "dolor sit amet");
    return line;
}

std::string historyEntry(const char* kind, int i)
{
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s-history-entry-%02d/with/some/length/to/it", kind, i);
    return entry;
}

} // namespace

const char* chunkKindName(ChunkKind kind)
{
    switch (kind) {
    case ChunkKind::CrLf:
        return "crlf";
    case ChunkKind::Lf:
        return "lf";
    case ChunkKind::ZeroNearEnd:
        return "zero_near_end";
    case ChunkKind::OneLine:
        return "one_line";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

std::string httpChunk(ChunkKind kind, std::size_t size)
{
    const char* br = kind == ChunkKind::Lf ? "\n" : "\r\n";
    std::string header;
    for (const char* line : {"HTTP/1.1 200 OK", "Date: Tue, 15 Dec 2026 12:00:00 GMT", "Server: bench",
                             "Content-Type: text/html; charset=ISO-8859-1", "Connection: keep-alive"}) {
        header += line;
        header += br;
    }
    // The length line has a fixed width, so the body's size is known before it is written.
    const std::size_t lengthLineSize = std::string("Content-Length: 0000000000").size() + std::string(br).size();
    // The subtraction is unsigned, so size must exceed the header by at least the 60 bytes the
    // marker needs. With CR LF and the default size, 99999 - 138 - 28 - 2 leaves 99831.
    const std::size_t bodySize = size - header.size() - lengthLineSize - std::string(br).size();
    char lengthLine[64];
    std::snprintf(lengthLine, sizeof lengthLine, "Content-Length: %010zu%s", bodySize, br);
    std::string chunk = header + lengthLine + br;

    std::string body;
    body.reserve(bodySize + 128);
    for (std::size_t n = 0; body.size() < bodySize; ++n) {
        body += bodyLine(n);
        if (kind != ChunkKind::OneLine)
            body += br;
    }
    // The loop overshoots by up to one line; the cut makes the body match the Content-Length
    // already written.
    body.resize(bodySize);
    // Six bytes replace six, so the length holds. The zero byte below lands after the word and
    // leaves it intact.
    body.replace(bodySize - 60, 6, "needle");
    if (kind == ChunkKind::ZeroNearEnd)
        body[bodySize - 10] = '\0';
    chunk += body;
    return chunk;
}

std::string contentText(std::size_t size)
{
    std::string text;
    text.reserve(size + 64);
    for (std::size_t n = 0; text.size() < size; ++n) {
        char line[80];
        std::snprintf(line, sizeof line, "field%05zu=some typed content for the request body, line %05zu\r\n", n, n);
        text += line;
    }
    // Each line is 64 bytes while n has five digits, so a size of 127 would end on a CR.
    text.resize(size);
    // No line break cut in half at the end.
    if (!text.empty() && text.back() == '\r')
        text.back() = 'x';
    return text;
}

Settings fullSettings(const std::string& appDir)
{
    Settings s;
    for (auto [box, kind] : {std::pair{&s.server, "server"}, std::pair{&s.file, "/file"},
                             std::pair{&s.params, "params"}, std::pair{&s.find, "find"}}) {
        for (int i = 0; i < kHistoryLimit; ++i)
            box->items.push_back(historyEntry(kind, i));
        box->text = box->items.front();
    }
    s.port = 8080;
    s.method = "POST";
    s.useParams = true;
    s.http = "HTTP/1.1";
    s.header.push_back(Hee{"User-Agent", "Brackenfold", 0});
    for (int i = 1; i < kHeaderCapacity; ++i)
        s.header.push_back(Hee{"X-Bench-Header-" + decimal(i), "value of header line " + decimal(i), 1});
    s.use = true;
    s.useFile = false;
    s.contentFile = "/tmp/content.bin";

    RequestInputs in;
    in.method = s.method;
    in.file = s.file.text;
    in.params = s.params.text;
    in.useParams = s.useParams;
    in.http = s.http;
    // The span views s.header without owning it, so the vector must not grow before the last
    // requestText call.
    in.headers = std::span<const Hee>(s.header);
    in.use = true;
    // Measured while the content is still unset, to find how much of the 40000 bytes is left for
    // it.
    const std::size_t headPart = requestText(in).size();
    s.content = contentText(40000 - headPart);
    in.content = s.content;
    s.request = requestText(in);
    s.findCaseSensitive = false;
    s.initialDir = appDir;
    s.autoWait = 1000;
    return s;
}

} // namespace bench_data
