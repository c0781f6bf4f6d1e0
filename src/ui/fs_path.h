#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

// Names of files and folders are not 8-bit text: the system holds them in its
// own encoding (UTF-8 here). Everything that reaches the file system passes
// through these two, never through the Latin-1 mapping of latin1.h.

// A name as typed or shown -> the bytes the system calls take.
inline std::string fsPath(const QString& name)
{
    const QByteArray encoded = QFile::encodeName(name);
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

// The system's bytes of a name -> the name as the user reads it.
inline QString fsName(std::string_view path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}
