#include "response/body_kind.h"

std::optional<BodyFraming> bodyFraming(const HeaderScan& scan)
{
    if ((scan.status >= 100 && scan.status < 200) || scan.status == 204 || scan.status == 304)
        return BodyFraming{BodyKind::ContentLength, 0};
    if (scan.transferEncoding)
        return BodyFraming{scan.chunked ? BodyKind::Chunked : BodyKind::UntilClose, -1};
    if (scan.lengthRefused)
        return std::nullopt;
    if (scan.contentLength >= 0)
        return BodyFraming{BodyKind::ContentLength, scan.contentLength};
    // Only a response's header may leave the end to the close: lines that are
    // not one (a later chunk, an empty box) give no body at all.
    if (scan.status < 0)
        return std::nullopt;
    return BodyFraming{BodyKind::UntilClose, -1};
}
