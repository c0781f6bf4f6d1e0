/*
 * Runs historyLocation over a table of inputs and compares the three strings of each result: the
 * file, the folder to make first, and the error. A named history file wins; without one, chosen
 * settings put the history next to the settings file, and otherwise XDG_DATA_HOME or, failing
 * that, HOME decides. The environment values come in as plain arguments, so the cases don't depend
 * on the machine.
 */
#include <gtest/gtest.h>

#include "history/history_location.h"

TEST(HistoryLocation, TheRuleGivesOnePlace)
{
    struct Case {
        const char* name;
        std::optional<std::string> historyFile;
        std::string settingsPath;
        bool settingsChosen;
        std::string xdgDataHome, home;
        std::string path, folderToMake, error;
    };
    // Only a trailing .ini is replaced: /tmp/work.ini becomes /tmp/work.history.sqlite, but
    // /tmp/work.conf keeps its ending. A relative XDG_DATA_HOME counts as unset.
    const Case cases[] = {
        {"named", "/data/h.sqlite", "/app/Brackenfold.ini", true, "/x", "/home/u", "/data/h.sqlite", "", ""},
        {"beside the program", std::nullopt, "/app/Brackenfold.ini", true, "/x", "/home/u",
         "/app/Brackenfold.history.sqlite", "", ""},
        {"named settings", std::nullopt, "/tmp/work.ini", true, "", "", "/tmp/work.history.sqlite", "", ""},
        {"settings without .ini", std::nullopt, "/tmp/work.conf", true, "", "", "/tmp/work.conf.history.sqlite", "",
         ""},
        {"a name that is only .ini", std::nullopt, "/tmp/.ini", true, "", "", "/tmp/.ini.history.sqlite", "", ""},
        {"XDG", std::nullopt, "/home/u/.config/Brackenfold/Brackenfold.ini", false, "/data/", "/home/u",
         "/data/Brackenfold/history.sqlite", "/data/Brackenfold/", ""},
        {"XDG unset", std::nullopt, "/home/u/.config/Brackenfold/Brackenfold.ini", false, "", "/home/u",
         "/home/u/.local/share/Brackenfold/history.sqlite", "/home/u/.local/share/Brackenfold/", ""},
        {"XDG relative", std::nullopt, "/c/Brackenfold.ini", false, "rel", "/home/u/",
         "/home/u/.local/share/Brackenfold/history.sqlite", "/home/u/.local/share/Brackenfold/", ""},
        {"nowhere", std::nullopt, "/c/Brackenfold.ini", false, "", "", "", "",
         "there is no place for the history: neither XDG_DATA_HOME nor HOME is set"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure's output.
        SCOPED_TRACE(c.name);
        const HistoryPlace p = historyLocation(c.historyFile, c.settingsPath, c.settingsChosen, c.xdgDataHome, c.home);
        EXPECT_EQ(p.path, c.path);
        EXPECT_EQ(p.folderToMake, c.folderToMake);
        EXPECT_EQ(p.error, c.error);
    }
}
