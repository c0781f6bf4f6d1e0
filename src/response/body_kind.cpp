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
    return BodyFraming{BodyKind::UntilClose, -1};
}
