#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"

namespace {

using Action = CommandLine::Action;

struct Case {
    std::vector<std::string> args;
    Action action;
    std::optional<std::string> settingsFile;
    std::string error;
};

} // namespace

TEST(CommandLine, ArgumentsGiveTheirAction)
{
    const std::vector<Case> cases{
        {{}, Action::Run, std::nullopt, ""},
        {{"--settings", "work.ini"}, Action::Run, "work.ini", ""},
        {{"--settings=/tmp/a b.ini"}, Action::Run, "/tmp/a b.ini", ""},
        {{"--settings", "-odd.ini"}, Action::Run, "-odd.ini", ""}, // the value is taken whatever it looks like
        {{"--settings", "first.ini", "--settings", "second.ini"}, Action::Run, "second.ini", ""},
        {{"--help"}, Action::Help, std::nullopt, ""},
        {{"-h"}, Action::Help, std::nullopt, ""},
        {{"--settings", "a.ini", "--help"}, Action::Help, std::nullopt, ""},
        {{"--version"}, Action::Version, std::nullopt, ""},
        {{"--help", "--bogus"}, Action::Help, std::nullopt, ""},
        {{"--bogus", "--help"}, Action::Usage, std::nullopt, "unknown option '--bogus'"},
        {{"-x"}, Action::Usage, std::nullopt, "unknown option '-x'"},
        {{"--settings"}, Action::Usage, std::nullopt, "option '--settings' needs a file name"},
        {{"--settings="}, Action::Usage, std::nullopt, "option '--settings' needs a file name"},
        {{"--settings", ""}, Action::Usage, std::nullopt, "option '--settings' needs a file name"},
        {{"--settingsfile"}, Action::Usage, std::nullopt, "unknown option '--settingsfile'"},
        {{"file.ini"}, Action::Usage, std::nullopt, "unexpected argument 'file.ini'"},
        // The toolkit's own options, with their values, are left to it.
        {{"-style", "fusion", "--settings", "s.ini"}, Action::Run, "s.ini", ""},
        {{"-platform", "offscreen"}, Action::Run, std::nullopt, ""},
        {{"--platform=offscreen", "-reverse"}, Action::Run, std::nullopt, ""},
        {{"-reverse", "s.ini"}, Action::Usage, std::nullopt, "unexpected argument 's.ini'"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const CommandLine got = parseCommandLine(c.args);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.settingsFile, c.settingsFile);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndTheSettingsRule)
{
    const std::string help = helpText();
    EXPECT_EQ(help.rfind(usageLine() + "\n", 0), 0u);
    for (const char* part : {"--settings FILE", "--help", "--version", "Brackenfold.ini", "$XDG_CONFIG_HOME"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(help.back(), '\n');
}
