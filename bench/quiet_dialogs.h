#pragma once

#include <optional>
#include <string>

#include "core/dialogs.h"

// Dialogs for benchmarks: nothing is shown, boxes are counted, prompts are
// cancelled and file dialogs answer as set.
class QuietDialogs final : public Dialogs {
public:
    int messages = 0;
    int errors = 0;
    bool fileAnswer = false; // what save() and open() answer
    std::string chosenPath;  // the path they choose when answering yes

    void message(const std::string&) override { ++messages; }
    void error(const std::string&) override { ++errors; }
    std::optional<std::string> prompt(const std::string&, const std::string&, const std::string&, int) override
    {
        return std::nullopt;
    }
    bool ask(const std::string&) override { return false; }
    bool save(FileDialogData& d) override { return choose(d); }
    bool open(FileDialogData& d) override { return choose(d); }
    void about(const std::string&) override {}
    void showText(const std::string&, const std::string&) override {}

private:
    bool choose(FileDialogData& d)
    {
        if (fileAnswer)
            d.fileName = chosenPath;
        return fileAnswer;
    }
};
