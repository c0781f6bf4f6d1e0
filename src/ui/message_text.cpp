/*
 * Decodes bytes as UTF-8 when isMultiByteUtf8() accepts them, otherwise through qs().
 */
#include "core/utf8.h"
#include "ui/latin1.h"

QString messageText(std::string_view bytes)
{
    if (isMultiByteUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return qs(bytes);
}
