#include "request/file_size.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

Error noSize(const std::string& name, int code)
{
    return Error{"Cannot measure the file " + name, Error::reasonOf(code)};
}

} // namespace

Result<std::int64_t> fileSize(const std::string& name)
{
    // A name with a zero byte names no file (the system would see only its first part).
    if (name.empty() || name.find('\0') != std::string::npos)
        return noSize(name, ENOENT);
    // stat follows links, so a link to a file counts as that file and a link
    // to a folder as a folder. Hidden files are plain files here.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return noSize(name, errno);
    if (S_ISDIR(st.st_mode))
        return noSize(name, EISDIR);
    return static_cast<std::int64_t>(st.st_size);
}
