#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. The window toolkit's own options (-style,
// -platform …) are let through untouched: the toolkit reads them itself.
struct CommandLine {
    enum class Action { Run, Help, Version, Usage, ExportHar };
    Action action = Action::Run;
    std::optional<std::string> settingsFile; // --settings FILE
    std::optional<std::string> historyFile;  // --history FILE
    std::string harFile;                     // ExportHar: --export-har FILE (no window)
    std::string error;                       // Usage: what was wrong, without the usage line
};

// args: the arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// "Usage: brackenfold [--settings FILE] [--history FILE] [--export-har FILE] [--help] [--version]"
std::string usageLine();
// The text of --help, ending in a line break.
std::string helpText();
