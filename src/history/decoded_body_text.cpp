/*
 * Reads the codings from a recorded response's header, then feeds the body to a decoder and
 * gathers its output in bounded steps. An empty optional means there was nothing to undo, which
 * keeps that case apart from a decoded body that is itself empty. Errors from parsing, decoding
 * and finishing go back unchanged.
 */
#include "history/decoded_body_text.h"

#include <algorithm>

#include "history/http_message.h"
#include "response/content_coding.h"
#include "response/content_decoder.h"

Result<std::optional<std::string>> decodedBodyText(std::string_view response, std::size_t limit)
{
    const MessageHead head = readMessageHead(response);
    std::vector<std::string> encodings;
    for (const HeaderField& f : head.fields) {
        std::string lower = f.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (lower == "content-encoding")
            encodings.push_back(f.value);
    }
    if (encodings.empty())
        return std::optional<std::string>();
    Result<std::vector<Coding>> codings = parseContentEncoding(encodings);
    if (!codings)
        return codings.error();
    if (std::all_of(codings->begin(), codings->end(), [](Coding c) { return c == Coding::Identity; }))
        return std::optional<std::string>();
    const std::string body = messageBody(response, head);
    ContentDecoder decoder(std::move(codings.value()));
    decoder.feed(body);
    std::string out;
    for (;;) {
        if (out.size() >= limit)
            return Error{"The decoded body is larger than " + std::to_string(limit >> 20) + " MiB; not shown", {}};
        // A step asks for at most 64 KiB and for no more than the room left under the limit.
        Result<std::size_t> n = decoder.decode(out, std::min<std::size_t>(64 * 1024, limit - out.size()));
        if (!n)
            return n.error();
        if (*n == 0)
            break;
    }
    // A step that yields nothing ends the loop, but the text is returned only if finish() succeeds
    // too.
    if (Result<void> end = decoder.finish(); !end)
        return end.error();
    return std::optional<std::string>(std::move(out));
}
