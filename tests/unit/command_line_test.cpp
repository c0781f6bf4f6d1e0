/*
 * Runs parseCommandLine over tables of argument lists and compares the action, the file names and
 * the error text it returns. The two tables have a row type each, because the second also covers
 * the history and HAR files. Before a row is checked, its arguments go into a scoped trace, so a
 * failure tells which row it came from. The last test reads helpText() and ties its start to
 * usageLine(). The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"

namespace {

using Action = CommandLine::Action;

// One row of the first table. An empty optional in settingsFile means that the result must hold no
// file name at all, which differs from an empty name.
struct Case {
    std::vector<std::string> args;
    Action action;
    std::optional<std::string> settingsFile;
    std::string error;
};

} // namespace

TEST(CommandLine, ArgumentsGiveTheirAction)
{
    // The order of the arguments decides. "--help" before "--bogus" gives Help while the reverse
    // gives Usage, so the first of the two settles the outcome. Help also drops a settings file
    // given earlier: the row with a.ini expects none.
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
        // The brackets keep blanks and empty arguments visible: {"--settings", ""} is traced as
        // [--settings][].
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const CommandLine got = parseCommandLine(c.args);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.settingsFile, c.settingsFile);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(CommandLine, HistoryAndHarExportTakeAFile)
{
    struct FileCase {
        std::vector<std::string> args;
        Action action;
        std::optional<std::string> history;
        std::string har;
        std::string error;
    };
    // "--export-har" settles the action whether it stands before or after another file option, but
    // a later "--help" still wins over it.
    const std::vector<FileCase> cases{
        {{"--history", "h.sqlite"}, Action::Run, "h.sqlite", "", ""},
        {{"--history=/x y/h.sqlite", "--settings", "a.ini"}, Action::Run, "/x y/h.sqlite", "", ""},
        {{"--export-har", "out.har"}, Action::ExportHar, std::nullopt, "out.har", ""},
        {{"--settings", "a.ini", "--export-har=out.har"}, Action::ExportHar, std::nullopt, "out.har", ""},
        {{"--export-har", "o.har", "--history", "h.sqlite"}, Action::ExportHar, "h.sqlite", "o.har", ""},
        {{"--history"}, Action::Usage, std::nullopt, "", "option '--history' needs a file name"},
        {{"--history="}, Action::Usage, std::nullopt, "", "option '--history' needs a file name"},
        {{"--export-har"}, Action::Usage, std::nullopt, "", "option '--export-har' needs a file name"},
        {{"--export-har", ""}, Action::Usage, std::nullopt, "", "option '--export-har' needs a file name"},
        {{"--historyfile"}, Action::Usage, std::nullopt, "", "unknown option '--historyfile'"},
        {{"--export-har", "o.har", "--help"}, Action::Help, std::nullopt, "", ""},
    };
    for (const FileCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const CommandLine got = parseCommandLine(c.args);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.error, c.error);
        // The Usage and Help rows hold placeholders for the two files, and the fields are not
        // compared there, so the parser may leave in them what it read before it stopped.
        if (c.action != Action::Usage && c.action != Action::Help) {
            EXPECT_EQ(got.historyFile, c.history);
            EXPECT_EQ(got.harFile, c.har);
        }
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndTheSettingsRule)
{
    const std::string help = helpText();
    // A backward search from position 0 can match at the very start alone, so the result 0 means
    // that the text begins with the usage line.
    EXPECT_EQ(help.rfind(usageLine() + "\n", 0), 0u);
    for (const char* part : {"--settings FILE", "--history FILE", "--export-har FILE", "--help", "--version",
                             "Brackenfold.ini", "$XDG_CONFIG_HOME", "$XDG_DATA_HOME", "history.sqlite"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(help.back(), '\n');
}
