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

const ToolkitOption* toolkitOption(std::string_view arg)
{
    if (arg.starts_with("--"))
        arg.remove_prefix(2);
    else if (arg.starts_with("-"))
        arg.remove_prefix(1);
    else
        return nullptr;
    arg = arg.substr(0, arg.find('='));
    const auto it = std::find_if(kToolkitOptions.begin(), kToolkitOptions.end(),
                                 [&](const ToolkitOption& o) { return o.name == arg; });
    return it == kToolkitOptions.end() ? nullptr : &*it;
}

CommandLine usage(std::string error)
{
    CommandLine c;
    c.action = CommandLine::Action::Usage;
    c.error = std::move(error);
    return c;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return CommandLine{CommandLine::Action::Help, {}, {}};
        if (arg == "--version")
            return CommandLine{CommandLine::Action::Version, {}, {}};
        if (arg == "--settings" || arg.starts_with("--settings=")) {
            std::string file;
            if (arg == "--settings") {
                if (i + 1 == args.size())
                    return usage("option '--settings' needs a file name");
                file = args[++i];
            } else {
                file = arg.substr(std::string_view("--settings=").size());
            }
            if (file.empty())
                return usage("option '--settings' needs a file name");
            c.settingsFile = std::move(file);
            continue;
        }
        if (const ToolkitOption* o = toolkitOption(arg)) {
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
    return "Usage: brackenfold [--settings FILE] [--help] [--version]";
}

std::string helpText()
{
    return usageLine() + "\n"
                         "A desktop tool for speaking HTTP by hand.\n"
                         "\n"
                         "Options:\n"
                         "  --settings FILE  keep the settings in FILE\n"
                         "  -h, --help       show this help and exit\n"
                         "  --version        show the version and the TLS library's, and exit\n"
                         "\n"
                         "Without --settings the settings are kept in Brackenfold.ini beside the program\n"
                         "when that file or folder can be written, otherwise in\n"
                         "$XDG_CONFIG_HOME/Brackenfold/Brackenfold.ini (~/.config/Brackenfold/ when unset).\n";
}
