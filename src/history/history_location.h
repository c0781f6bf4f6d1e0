#pragma once

#include <optional>
#include <string>

// Where the history database lies.
struct HistoryPlace {
    std::string path;         // the database file
    std::string folderToMake; // made (owner only) before the file is opened; empty: none
    std::string error;        // not empty: there is no place, and the rest is empty
};

// The rule: --history FILE when given (made absolute by the caller); else
// beside the settings file when that file is beside the program or was named
// by --settings ("X.ini" gives "X.history.sqlite"); else
// $XDG_DATA_HOME/Brackenfold/history.sqlite, with ~/.local/share for an unset
// or relative XDG_DATA_HOME.
HistoryPlace historyLocation(const std::optional<std::string>& historyFile, const std::string& settingsPath,
                             bool settingsChosen, const std::string& xdgDataHome, const std::string& home);

// "X.ini" → "X.history.sqlite"; another name gets ".history.sqlite" added.
std::string historyBeside(const std::string& settingsPath);
