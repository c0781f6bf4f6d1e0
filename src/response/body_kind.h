#pragma once

#include <cstdint>
#include <optional>

#include "response/header_scan.h"

// How a response tells where its body ends.
enum class BodyKind {
    ContentLength, // a length given in the header
    Chunked,       // Transfer-Encoding ending in chunked: the last chunk ends it
    UntilClose,    // neither: the body ends when the server closes the connection
};

struct BodyFraming {
    BodyKind kind = BodyKind::UntilClose;
    std::int32_t contentLength = -1; // for ContentLength only
};

// The framing a complete header gives. Transfer-Encoding wins over
// Content-Length; a Transfer-Encoding that does not end in chunked leaves
// only the close to end the body. Status 1xx, 204 and 304 have no body.
// Empty when a Content-Length is refused (invalid or disagreeing values) and
// nothing else frames the body, and when neither is given and the first line
// is not a status line (not a response's header).
std::optional<BodyFraming> bodyFraming(const HeaderScan& scan);
