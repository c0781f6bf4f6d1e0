#pragma once

#include <optional>
#include <string>

// What the system says about the places where the settings could live.
// Folders carry their trailing separator; texts are file names as bytes.
struct SettingsFacts {
    std::string programDir;          // the executable's folder
    bool programDirWritable = false; // a file can be made in it
    bool programFileExists = false;  // Brackenfold.ini beside the executable
    bool programFileWritable = false;
    // The executable runs from the system folder it was installed into: that
    // folder is never used for settings, even by a user (root) who may write it.
    bool installed = false;
    std::string xdgConfigHome; // empty when unset
    std::string home;          // empty when unset

    // --settings FILE, already made absolute, and what stands at that path.
    std::optional<std::string> settingsFile;
    enum class Kind { Missing, File, Folder, Other };
    Kind settingsFileKind = Kind::Missing;
    bool settingsFileWritable = false; // when it exists
    bool settingsFolderExists = false; // the folder the file is in
    bool settingsFolderWritable = false;
};

struct SettingsLocation {
    std::string path;         // the settings file
    std::string folderToMake; // made, with owner-only rights, before the file is used; empty: none
    std::string startFolder;  // where the save and open dialogs start
    std::string error;        // not empty: there is no usable place, and the rest is empty
};

// The rule: --settings FILE when given; else Brackenfold.ini beside the
// executable when that file or that folder can be written (portable use); else
// $XDG_CONFIG_HOME/Brackenfold/Brackenfold.ini, with ~/.config for an unset
// XDG_CONFIG_HOME. The dialogs start in the executable's folder when it can be
// written, else in the home folder.
SettingsLocation settingsLocation(const SettingsFacts& facts);

// A file name as given on the command line, the current folder put in front
// of a relative one (lexically; it as it stands when there is no current folder).
std::string absolutePath(const std::string& path);

// Asks the system. programDir: the executable's folder; installedDir: the
// folder the program is installed into (empty: unknown); settingsFile as given
// on the command line, relative to the current folder.
SettingsFacts gatherSettingsFacts(const std::string& programDir, const std::string& installedDir,
                                  const std::optional<std::string>& settingsFile);

// Makes the folder and any missing folder above it, each readable and writable
// by its owner only; a folder that is there stays as it is. The error text, or
// empty.
std::string makeSettingsFolder(const std::string& folder);
