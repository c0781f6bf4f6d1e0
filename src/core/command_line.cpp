/*
 * Turns the program's arguments into one CommandLine, reading from left to right and stopping at
 * the first that asks for help or the version or can't be accepted. An argument is tried as help
 * or version, then as a file option, then against the toolkit's table; what is left over is an
 * error. The file options share a helper that may move the loop's index past a separate value. The
 * usage and help texts are built here as well.
 */
#include "core/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

struct ToolkitOption {
    std::string_view name; // without its leading dashes
    bool takesValue;
};

// The options that Qt's application object documents and reads itself; either
// one or two leading dashes.
constexpr std::array<ToolkitOption, 18> kToolkitOptions{{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"name", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
}};

// The result points into the static table; it is null for an argument without a dash or with a
// name not listed.
const ToolkitOption* toolkitOption(std::string_view arg)
{
    // Two dashes are tested first, since "--style" starts with one as well. No more than two are
    // taken off, so "---style" matches nothing.
    if (arg.starts_with("--"))
        arg.remove_prefix(2);
    else if (arg.starts_with("-"))
        arg.remove_prefix(1);
    else
        return nullptr;
    // "-style=fusion" is looked up as "style"; without a '=' find() gives npos and substr() keeps
    // the whole name.
    arg = arg.substr(0, arg.find('='));
    const auto it = std::find_if(kToolkitOptions.begin(), kToolkitOptions.end(),
                                 [&](const ToolkitOption& o) { return o.name == arg; });
    return it == kToolkitOptions.end() ? nullptr : &*it;
}

// Starts from a fresh CommandLine, so files read from earlier arguments are dropped.
CommandLine usage(std::string error)
{
    CommandLine c;
    c.action = CommandLine::Action::Usage;
    c.error = std::move(error);
    return c;
}

// "--name FILE" or "--name=FILE" at args[i]: the file name (i moves past a
// separate value); empty optional when arg is another option; an error text
// when the name is missing.
std::optional<std::string> fileOption(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                                      std::string& error)
{
    const std::string& arg = args[i];
    std::string file;
    if (arg == name) {
        if (i + 1 == args.size()) {
            error = "option '" + std::string(name) + "' needs a file name";
            // An empty string, not nullopt, makes the caller look at error; nullopt would pass the
            // argument on to the next option.
            return std::string();
        }
        file = args[++i];
    } else if (arg.starts_with(std::string(name) + "=")) {
        // Cut after the first '=' alone: "--settings=a=b" names the file a=b.
        file = arg.substr(name.size() + 1);
    } else {
        return std::nullopt;
    }
    // Reached by "--settings=" and by an empty separate value alike.
    if (file.empty())
        error = "option '" + std::string(name) + "' needs a file name";
    return file;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return CommandLine{CommandLine::Action::Help, {}, {}, {}, {}};
        if (arg == "--version")
            return CommandLine{CommandLine::Action::Version, {}, {}, {}, {}};
        std::string error;
        if (std::optional<std::string> file = fileOption(args, i, "--settings", error)) {
            if (!error.empty())
                return usage(error);
            // When the option is given twice, the last file wins.
            c.settingsFile = std::move(*file);
            continue;
        }
        if (std::optional<std::string> file = fileOption(args, i, "--history", error)) {
            if (!error.empty())
                return usage(error);
            c.historyFile = std::move(*file);
            continue;
        }
        if (std::optional<std::string> file = fileOption(args, i, "--export-har", error)) {
            if (!error.empty())
                return usage(error);
            // No return here, unlike help: later arguments are still read, so --history may follow
            // --export-har.
            c.action = CommandLine::Action::ExportHar;
            c.harFile = std::move(*file);
            continue;
        }
        if (const ToolkitOption* o = toolkitOption(arg)) {
            // In "-style fusion" the value must be skipped, or the next turn would refuse it as an
            // unexpected argument; "-style=fusion" carries its own. If the option comes last, i
            // moves past the end and the loop still stops.
            if (o->takesValue && arg.find('=') == std::string::npos)
                ++i; // its value belongs to the toolkit too
            continue;
        }
        if (arg.starts_with("-"))
            return usage("unknown option '" + arg + "'");
        return usage("unexpected argument '" + arg + "'");
    }
    return c;
}

std::string usageLine()
{
    return "Usage: brackenfold [--settings FILE] [--history FILE] [--export-har FILE] [--help] [--version]";
}

std::string helpText()
{
    // Reuses usageLine(), which has no line break of its own, so both texts name the same options.
    return usageLine() + "\n"
                         "A desktop tool for speaking HTTP by hand.\n"
                         "\n"
                         "Options:\n"
                         "  --settings FILE    keep the settings in FILE\n"
                         "  --history FILE     keep the history of exchanges in FILE (SQLite)\n"
                         "  --export-har FILE  write the history as HAR 1.2 to FILE and exit, no window\n"
                         "  -h, --help         show this help and exit\n"
                         "  --version          show the version and the TLS library's, and exit\n"
                         "\n"
                         "Without --settings the settings are kept in Brackenfold.ini beside the program\n"
                         "when that file or folder can be written, otherwise in\n"
                         "$XDG_CONFIG_HOME/Brackenfold/Brackenfold.ini (~/.config/Brackenfold/ when unset).\n"
                         "Without --history the history lies beside the settings file (X.ini: X.history.sqlite)\n"
                         "when that file is beside the program or named by --settings, otherwise in\n"
                         "$XDG_DATA_HOME/Brackenfold/history.sqlite (~/.local/share/Brackenfold/ when unset).\n";
}
