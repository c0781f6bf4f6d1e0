/*
 * Starts the program: answers the command lines that need no window, or shows the main window and
 * runs it until it closes. Both the HAR export and the window first work out where the settings
 * lie, because the place of the history is derived from that. Functions that can fail hand back a
 * message, which goes to stderr while no toolkit is running and into a message box once
 * QApplication exists. The exit code is 2 for a wrong command line and 1 for a failure before the
 * window opens.
 */
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/command_line.h"
#include "history/history_export.h"
#include "history/history_location.h"
#include "history/history_store.h"
#include "settings/settings_location.h"
#include "transfer/tls_entry.h"
#include "ui/program_icon.h"
#include "ui/qt_dialogs.h"
#include "ui/termination_signals.h"
#include "ui/tform1.h"

#ifndef BRACKENFOLD_VERSION
// Has to be a string literal, not a variable: QStringLiteral in main takes it at compile time.
#define BRACKENFOLD_VERSION "0"
#endif
#ifndef BRACKENFOLD_INSTALLED_BINDIR
#define BRACKENFOLD_INSTALLED_BINDIR ""
#endif

namespace {

// False when the text could not be written (a closed or full output).
bool print(std::FILE* stream, const std::string& text)
{
    // fputs may only fill the buffer, so a full disk can show up first at the flush; both must
    // succeed.
    return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
}

// The executable's folder, asked of the system before the window toolkit starts.
std::string programDir()
{
    // The path ends in a slash, as callers append a file name directly: /opt/b/brackenfold gives
    // /opt/b/. The error_code overload is used so that an unreadable link gives the current folder
    // instead of an exception.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path(error).string() + "/";
    return exe.parent_path().string() + "/";
}

// The TLS library as the module loads it; the first use of TLS in this run.
std::string tlsVersionLine()
{
    // A failed load still gives a line of text, so --version does not fail for want of TLS.
    const Result<const TlsEntry*> tls = tlsEntry();
    return tls ? (*tls)->libraryVersion() : "TLS not available: " + tls.error().reason;
}

std::string environment(const char* name)
{
    // An unset variable and an empty one look the same to the caller.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Where the history lies for this run (see historyLocation).
HistoryPlace historyPlace(const CommandLine& command, const SettingsLocation& settings)
{
    const std::optional<std::string> named =
        command.historyFile ? std::optional<std::string>(absolutePath(*command.historyFile)) : std::nullopt;
    // Settings count as chosen when named on the command line or when they lie beside the
    // executable. The second test compares plain strings, so it relies on programDir's closing
    // slash.
    const bool settingsChosen = command.settingsFile || settings.path == programDir() + "Brackenfold.ini";
    return historyLocation(named, settings.path, settingsChosen, environment("XDG_DATA_HOME"), environment("HOME"));
}

// --export-har FILE: the history as HAR, no window. 0, or a message and 1.
int exportHar(const CommandLine& command, const SettingsLocation& settings)
{
    const HistoryPlace place = historyPlace(command, settings);
    if (!place.error.empty()) {
        print(stderr, "brackenfold: " + place.error + "\n");
        return 1;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes; a missing path or a folder
    // ends here, before the store is opened.
    if (::stat(place.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        print(stderr, "brackenfold: there is no history at " + place.path + "\n");
        return 1;
    }
    Result<std::unique_ptr<HistoryStore>> store = HistoryStore::open(place.path);
    if (!store) {
        print(stderr, "brackenfold: " + store.error().message + "\n");
        return 1;
    }
    Result<std::size_t> written = exportHistory(**store, absolutePath(command.harFile), BRACKENFOLD_VERSION);
    if (!written) {
        print(stderr, "brackenfold: " + written.error().message + "\n");
        return 1;
    }
    // The file is already written here; 1 then means only that the count could not be printed.
    return print(stdout, std::to_string(*written) + " exchanges written to " + command.harFile + "\n") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    installTerminationSignals();

    const CommandLine command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case CommandLine::Action::Help:
        return print(stdout, helpText()) ? 0 : 1;
    case CommandLine::Action::Version:
        return print(stdout, std::string("brackenfold ") + BRACKENFOLD_VERSION + "\n" + tlsVersionLine() + "\n") ? 0
                                                                                                                 : 1;
    case CommandLine::Action::Usage:
        print(stderr, "brackenfold: " + command.error + "\n" + usageLine() + "\n");
        return 2;
    case CommandLine::Action::ExportHar:
    case CommandLine::Action::Run:
        break;
    }

    SettingsLocation place =
        settingsLocation(gatherSettingsFacts(programDir(), BRACKENFOLD_INSTALLED_BINDIR, command.settingsFile));
    // Must stay before the folder is made: an export leaves here without creating one.
    if (command.action == CommandLine::Action::ExportHar)
        return exportHar(command, place);
    if (place.error.empty() && !place.folderToMake.empty())
        place.error = makeSettingsFolder(place.folderToMake);
    if (!place.error.empty()) {
        print(stderr, "brackenfold: " + place.error + "\n");
        // A file named on the command line was typed in a terminal; without one
        // the program may have come from the menu, where only a box is seen.
        if (command.settingsFile)
            return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brackenfold"));
    QApplication::setApplicationVersion(QStringLiteral(BRACKENFOLD_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Brackenfold"));
    QApplication::setWindowIcon(programIcon());
    if (!place.error.empty()) {
        // The message may hold a path, hence decodeName. The added full stop also keeps the text
        // from being empty, which text[0] needs.
        QString text = QFile::decodeName(QByteArray::fromStdString(place.error + "."));
        text[0] = text[0].toUpper();
        QMessageBox::critical(nullptr, QStringLiteral("Brackenfold"), text);
        return 1;
    }
    try {
        // Locals are destroyed in reverse order: closeOnSignal goes before the form it points to,
        // and dialogs outlives the form that was given it.
        QtDialogs dialogs;
        TForm1 form(place.path, place.startFolder, dialogs);
        HistoryPlace history = historyPlace(command, place);
        if (history.error.empty() && !history.folderToMake.empty())
            history.error = makeSettingsFolder(history.folderToMake);
        // A history that cannot be placed does not stop the program: the form gets an empty path
        // and the reason.
        form.setHistory(history.error.empty() ? history.path : std::string(), history.error);
        dialogs.setParent(&form);
        const TerminationSignals closeOnSignal(&form);
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenfold"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenfold"), QString());
    }
    return 0;
}
