#include "request/file_size.h"

#include <sys/stat.h>

std::int64_t fileSize(const std::string& name)
{
    // stat follows links, so a link to a file counts as that file and a link
    // to a folder as a folder. Hidden files are plain files here.
    // A name with a zero byte names no file (the system would see only its first part).
    struct stat st {};
    if (name.empty() || name.find('\0') != std::string::npos || ::stat(name.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}
