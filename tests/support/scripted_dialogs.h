/*
 * Gives a test both ends of a dialog double: calls that queue answers before the code under test
 * runs, and public records to check afterwards. Answers are pushed at the back and the overrides
 * take them from the front, so they are used in the order given. If `unexpected` is empty and
 * pendingAnswers() is false at the end, the dialogs that need an answer came as often as they were
 * scripted.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "transfer/client_identity.h"
#include "transfer/proxy_setting.h"

// A Dialogs double: answers are queued in advance, every box shown is recorded.
// An unexpected prompt or file dialog (nothing queued) answers Cancel and is
// recorded in `unexpected`, so a test can assert that none came.
class ScriptedDialogs final : public Dialogs {
public:
    // One scripted end of a save or open dialog; the path is ignored when ok is false.
    struct FileAnswer {
        bool ok = false;
        std::string path; // the chosen full path when ok
    };

    // Queue answers.
    void answerPrompt(std::optional<std::string> text) { prompts_.push_back(std::move(text)); }
    void answerSave(std::string path) { saves_.push_back({true, std::move(path)}); }
    // A queued Cancel counts as expected, unlike the Cancel that an empty queue gives.
    void cancelSave() { saves_.push_back({false, {}}); }
    void answerAsk(bool yes) { asks_.push_back(yes); }
    void answerOpen(std::string path) { opens_.push_back({true, std::move(path)}); }
    void cancelOpen() { opens_.push_back({false, {}}); }
    // nullopt means Cancel, while an empty string is an answer like any other.
    void answerPassword(std::optional<std::string> secret) { passwords_.push_back(std::move(secret)); }
    void answerProxy(std::optional<ProxySetting> p) { proxies_.push_back(std::move(p)); }
    void answerClientCertificate(std::optional<ClientCertificateFiles> f) { certificates_.push_back(std::move(f)); }

    // What was shown.
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    struct PromptSeen {
        std::string caption, label, initial;
        // Recorded for checking only; a queued answer longer than this is returned uncut.
        int maxLength;
    };
    std::vector<PromptSeen> promptsSeen;
    std::vector<std::string> questions;
    std::vector<FileDialogData> savesSeen; // the dialog data as it was when shown
    std::vector<FileDialogData> opensSeen;
    std::vector<std::string> abouts;
    struct TextSeen {
        std::string title, text;
    };
    std::vector<TextSeen> textsShown;
    // One line for each call that found its queue empty, in call order: "ask: " and the question,
    // for example, or just "proxy" for that chooser.
    std::vector<std::string> unexpected;
    struct PasswordSeen {
        std::string caption, label;
    };
    std::vector<PasswordSeen> passwordsSeen;

    void clear();
    // True while an answer in one of the queues is unused, which at the end of a test means that a
    // scripted dialog never came.
    bool pendingAnswers() const
    {
        return !prompts_.empty() || !saves_.empty() || !opens_.empty() || !asks_.empty() || !passwords_.empty() ||
               !proxies_.empty() || !certificates_.empty();
    }

    void message(const std::string& text) override;
    void error(const std::string& text) override;
    std::optional<std::string> prompt(const std::string& caption, const std::string& label, const std::string& initial,
                                      int maxLength) override;
    bool ask(const std::string& text) override;
    bool save(FileDialogData& d) override;
    bool open(FileDialogData& d) override;
    void about(const std::string& text) override;
    void showText(const std::string& title, const std::string& text) override;
    std::optional<std::string> password(const std::string& caption, const std::string& label) override;
    bool chooseProxy(ProxySetting& p) override;
    bool chooseClientCertificate(ClientCertificateFiles& files) override;

private:
    std::deque<std::optional<std::string>> prompts_;
    std::deque<FileAnswer> saves_;
    std::deque<FileAnswer> opens_;
    std::deque<bool> asks_;
    std::deque<std::optional<std::string>> passwords_;
    std::deque<std::optional<ProxySetting>> proxies_;
    std::deque<std::optional<ClientCertificateFiles>> certificates_;
};
