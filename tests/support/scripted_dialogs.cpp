/*
 * Plays the user for code that shows dialogs. A question, prompt or file dialog is first recorded,
 * then answered with the oldest queued answer of its kind. Each kind has its own queue, so the
 * order of answers counts within a kind but not between kinds. An empty queue gives Cancel or No
 * and adds a line to `unexpected`; boxes that only inform are just recorded.
 */
#include "scripted_dialogs.h"

// Drops the records and also the answers still queued, so that nothing from one step of a test
// reaches the next.
void ScriptedDialogs::clear()
{
    messages.clear();
    errors.clear();
    promptsSeen.clear();
    savesSeen.clear();
    opensSeen.clear();
    abouts.clear();
    textsShown.clear();
    unexpected.clear();
    prompts_.clear();
    saves_.clear();
    opens_.clear();
    questions.clear();
    asks_.clear();
    passwordsSeen.clear();
    passwords_.clear();
    proxies_.clear();
    certificates_.clear();
}

void ScriptedDialogs::message(const std::string& text)
{
    messages.push_back(text);
}

void ScriptedDialogs::error(const std::string& text)
{
    errors.push_back(text);
}

std::optional<std::string> ScriptedDialogs::prompt(const std::string& caption, const std::string& label,
                                                   const std::string& initial, int maxLength)
{
    promptsSeen.push_back({caption, label, initial, maxLength});
    if (prompts_.empty()) {
        unexpected.push_back("prompt: " + label);
        return std::nullopt;
    }
    // The move leaves an emptied element at the front, so it still has to be popped. A queued
    // nullopt is returned as a scripted Cancel, without the line in `unexpected` that an empty
    // queue leaves.
    auto answer = std::move(prompts_.front());
    prompts_.pop_front();
    return answer;
}

bool ScriptedDialogs::ask(const std::string& text)
{
    questions.push_back(text);
    if (asks_.empty()) {
        unexpected.push_back("ask: " + text);
        return false; // No, the default button
    }
    const bool yes = asks_.front();
    asks_.pop_front();
    return yes;
}

bool ScriptedDialogs::save(FileDialogData& d)
{
    // The copy must come before fileName is overwritten below, or the record would show the answer
    // instead of the proposal.
    savesSeen.push_back(d);
    if (saves_.empty()) {
        unexpected.push_back("save: " + d.title);
        return false;
    }
    const FileAnswer a = saves_.front();
    saves_.pop_front();
    // On Cancel the caller's fileName keeps its proposed value.
    if (a.ok)
        d.fileName = a.path;
    return a.ok;
}

bool ScriptedDialogs::open(FileDialogData& d)
{
    opensSeen.push_back(d);
    if (opens_.empty()) {
        unexpected.push_back("open: " + d.title);
        return false;
    }
    const FileAnswer a = opens_.front();
    opens_.pop_front();
    if (a.ok)
        d.fileName = a.path;
    return a.ok;
}

void ScriptedDialogs::about(const std::string& text)
{
    abouts.push_back(text);
}

void ScriptedDialogs::showText(const std::string& title, const std::string& text)
{
    textsShown.push_back({title, text});
}

std::optional<std::string> ScriptedDialogs::password(const std::string& caption, const std::string& label)
{
    passwordsSeen.push_back({caption, label});
    if (passwords_.empty()) {
        unexpected.push_back("password: " + caption);
        return std::nullopt;
    }
    auto answer = std::move(passwords_.front());
    passwords_.pop_front();
    return answer;
}

namespace {

// The next queued answer of a chooser into `value`; false for Cancel, and
// for a chooser nobody expected (recorded under `name`).
template <class T>
bool takeChoice(std::deque<std::optional<T>>& answers, T& value, std::vector<std::string>& unexpected, const char* name)
{
    if (answers.empty()) {
        unexpected.push_back(name);
        return false;
    }
    const std::optional<T> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer)
        return false;
    // Reached only for a real answer; after either kind of false the caller's value is untouched.
    value = *answer;
    return true;
}

} // namespace

bool ScriptedDialogs::chooseProxy(ProxySetting& p)
{
    // The proposed setting is not recorded; only a call with no queued answer leaves a trace.
    return takeChoice(proxies_, p, unexpected, "proxy");
}

bool ScriptedDialogs::chooseClientCertificate(ClientCertificateFiles& files)
{
    return takeChoice(certificates_, files, unexpected, "client certificate");
}
