#pragma once

#include <QString>
#include <string>
#include <string_view>

// The window shows 8-bit texts as Latin-1: one byte is one character, both
// ways, for all 256 values. Characters beyond Latin-1 typed by the user become '?'.
inline QString qs(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string bytes(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}
