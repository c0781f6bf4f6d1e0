#pragma once

#include <optional>
#include <string>

// Title, start folder and file name of a file dialog: plain data on the window,
// set by the operations before each use and read back after it.
struct FileDialogData {
    std::string title;
    std::string initialDir; // with its trailing separator
    std::string fileName;   // after a confirmed run: the chosen full path
};

struct ProxySetting;
struct ClientCertificateFiles;

// Every modal interaction with the user goes through this seam, so tests can
// answer in advance without nested event loops.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal box titled "Brackenfold", no icon, one OK button.
    virtual void message(const std::string& text) = 0;
    // The error box: error icon, one OK button, titled "Brackenfold".
    virtual void error(const std::string& text) = 0;
    // One-line input prompt with OK and Cancel; empty on Cancel.
    // maxLength 0 means no limit.
    virtual std::optional<std::string> prompt(const std::string& caption, const std::string& label,
                                              const std::string& initial, int maxLength = 0) = 0;
    // Question box titled "Brackenfold" with Yes and No, No the default button.
    // True for Yes.
    virtual bool ask(const std::string& text) = 0;
    // Save dialog that asks before overwriting. On OK returns true and puts the
    // chosen full path into d.fileName.
    virtual bool save(FileDialogData& d) = 0;
    // Open dialog; the chosen file need not exist. Same contract as save().
    virtual bool open(FileDialogData& d) = 0;
    // The program's About box: its text selectable, one OK button.
    virtual void about(const std::string& text) = 0;
    // A longer read-only text under a title (the list of keyboard shortcuts),
    // selectable, one OK button.
    virtual void showText(const std::string& title, const std::string& text) = 0;

    // A secret for this run (a proxy's password, a key's passphrase): a box
    // with the caption as its title whose text is never shown; empty on Cancel.
    // Doubles that never expect one answer Cancel.
    virtual std::optional<std::string> password(const std::string& caption, const std::string& label)
    {
        (void)caption;
        (void)label;
        return std::nullopt;
    }
    // Connection → Proxy…: edits the proxy; false on Cancel (p unchanged).
    virtual bool chooseProxy(ProxySetting& p)
    {
        (void)p;
        return false;
    }
    // Connection → Client certificate…: edits the files; false on Cancel.
    virtual bool chooseClientCertificate(ClientCertificateFiles& files)
    {
        (void)files;
        return false;
    }
};
