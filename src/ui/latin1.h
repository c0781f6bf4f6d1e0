#pragma once

#include <QString>
#include <string>
#include <string_view>

// The window shows 8-bit texts as Latin-1: one byte is one character, both
// ways, for all 256 values. Characters beyond Latin-1 typed by the user become '?'.
// Only for HTTP text; names of files go through fs_path.h.
inline QString qs(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string bytes(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}

// The text of a message box. Messages are the program's own ASCII, 8-bit text
// of the request or response, and names of files in the system's encoding
// (UTF-8). A text that is valid UTF-8 and holds at least one multi-byte
// character is taken as UTF-8, so a path shows as the user typed it (Cyrillic
// and CJK included); any other text is Latin-1, as every text of the window.
QString messageText(std::string_view bytes);
