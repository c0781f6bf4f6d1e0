/*
 * Runs each dialog modally, so callers get the answer as soon as the call returns. The file, proxy
 * and certificate dialogs change their argument only when they return true.
 */
#pragma once

#include "core/dialogs.h"

class QWidget;

// The real modal boxes and file dialogs.
class QtDialogs final : public Dialogs {
public:
    // Not owned. Each dialog takes the parent set last, or none if this was not called before.
    void setParent(QWidget* parent) { parent_ = parent; }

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
    QWidget* parent_ = nullptr;
};
