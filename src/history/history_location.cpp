#include "history/history_location.h"

// Picks the path of the history database from the command line, the settings file or the user's
// data folder, in that order, without touching the file system.
std::string historyBeside(const std::string& settingsPath)
{
    const std::size_t slash = settingsPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For "/a/.ini" the name starts at 3 and the size is 7, not above 3 + 4, so the result is
    // "/a/.ini.history.sqlite".
    std::string base = settingsPath;
    // An ".ini" that is the whole name is no extension.
    if (base.size() > nameStart + 4 && base.ends_with(".ini"))
        base.resize(base.size() - 4);
    return base + ".history.sqlite";
}

HistoryPlace historyLocation(const std::optional<std::string>& historyFile, const std::string& settingsPath,
                             bool settingsChosen, const std::string& xdgDataHome, const std::string& home)
{
    HistoryPlace place;
    if (historyFile) {
        place.path = *historyFile;
        return place;
    }
    // An empty settings path falls through to the data folder.
    if (settingsChosen && !settingsPath.empty()) {
        place.path = historyBeside(settingsPath);
        return place;
    }
    std::string folder;
    if (!xdgDataHome.empty() && xdgDataHome.front() == '/')
        folder = xdgDataHome;
    else if (!home.empty())
        folder = home + (home.back() == '/' ? "" : "/") + ".local/share";
    else {
        place.error = "there is no place for the history: neither XDG_DATA_HOME nor HOME is set";
        return place;
    }
    if (folder.back() != '/')
        folder += '/';
    // Only this branch names a folder to create.
    place.folderToMake = folder + "Brackenfold/";
    place.path = place.folderToMake + "history.sqlite";
    return place;
}
