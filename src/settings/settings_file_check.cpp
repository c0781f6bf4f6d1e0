#include "settings/settings_file_check.h"

#include <sys/stat.h>

#include "core/file_io.h"
#include "settings/ini_file.h"

namespace {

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

    const Result<std::string> read = readWholeFile(path);
    if (!read)
        return read.error().reason; // the system's reason, e.g. "Permission denied"
    const std::string& text = *read;

    IniFile ini{std::string()};
    ini.setText(text);
    if (ini.sections().empty() && !blank(text))
        return "it holds no settings";
    return std::nullopt;
}
