#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <optional>

#include "core/header_table.h"
#include "settings/ini_file.h"
#include "settings/settings_file_check.h"
#include "ui/header_list_view.h"
#include "ui/tform1.h"

TForm1::TForm1(std::string appDir, Dialogs& dialogs, QWidget* parent)
    : TForm1(appDir + "Brackenfold.ini", appDir, dialogs, parent)
{
}

TForm1::TForm1(std::string settingsPath, std::string startDir, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), appDir_(std::move(startDir)), dialogs_(dialogs), settingsPath_(std::move(settingsPath))
{
    buildLayout();
    bindCore();
    bindHeader();
    bindRequest();
    bindTransfer();
    bindResponse();
    buildMenus();
    fitDesignSize();
    setAccessibleNames();
}

TForm1::~TForm1()
{
    // A form destroyed without closing (tests) still must not leave a worker
    // behind, nor hear from one.
    session_->shutdown();
    // The controls outlive this part of the window: nothing they do while
    // they are destroyed may reach a handler any more.
    removeEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) {
        child->removeEventFilter(this);
        disconnect(child, nullptr, this, nullptr);
    }
}

void TForm1::bindClick(QPushButton* button, void (TForm1::*handler)())
{
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
}

void TForm1::notify(const std::string& text, int markError)
{
    emit noticeShown(QString::fromStdString(text), markError != 0);
    dialogs_.message(text);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    event->accept();
}

void TForm1::bindCore() {}

void TForm1::FormShow()
{
    headerTable_->load({}); // the list mirrors the emptied table
    // A file that is there but cannot be read is someone's data: the window
    // starts with the defaults and, without the settings object, never saves over it.
    const std::optional<std::string> unusable = settingsFileProblem(settingsPath());
    ini = std::make_unique<IniFile>(unusable ? std::string() : settingsPath());
    loadSettings(); // also puts the window at its stored size and place
    if (unusable)
        ini.reset();
    // A table that the settings already filled takes no default line, and says
    // nothing: a box before the window appears would answer no action of the user.
    if (!headerTable_->full())
        headerTable_->addDefaultUserAgent();
    crsClick();
    if (unusable)
        failure("The settings file " + settingsPath() + " cannot be read (" + *unusable +
                "). The window starts with the defaults and leaves that file as it is.");
    if (!proxyProblem_.empty())
        notify(proxyProblem_, 1);
    if (!protocolProblem_.empty())
        notify(protocolProblem_, 1);
    startRecording();
}

void TForm1::FormClose()
{
    // Nothing the workers still report reaches a closing window.
    session_->shutdown();
    // A failed save is shown, and the window closes all the same.
    saveSettings();
    ini.reset();
}
