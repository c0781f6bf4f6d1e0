#include "settings/settings_file_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/ini_file.h"

namespace {

std::string systemError(int error)
{
    return std::strerror(error);
}

bool blank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

std::optional<std::string> settingsFileProblem(const std::string& path)
{
    // Nothing that can be looked at, or a folder: a save cannot replace it and
    // reports its own failure, so there is nothing to keep from it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return systemError(error);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0)
        return systemError(errno);

    IniFile ini{std::string()};
    ini.setText(text);
    if (ini.sections().empty() && !blank(text))
        return "it holds no settings";
    return std::nullopt;
}
