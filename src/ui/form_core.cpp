#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <exception>
#include <optional>

#include "core/header_table.h"
#include "core/notify.h"
#include "settings/ini_file.h"
#include "settings/settings_file_check.h"
#include "ui/header_list_view.h"
#include "ui/tform1.h"

TForm1::TForm1(std::string appDir, Dialogs& dialogs, QWidget* parent)
    : TForm1(appDir + "Brackenfold.ini", appDir, dialogs, parent)
{
}

TForm1::TForm1(std::string settingsPath, std::string startDir, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), appDir_(std::move(startDir)), dialogs_(dialogs), state_(std::make_unique<ProgramState>()),
      settingsPath_(std::move(settingsPath))
{
    buildLayout();
    bindCore();
    bindHeader();
    bindRequest();
    bindTransfer();
    bindResponse();
}

TForm1::~TForm1()
{
    // A form destroyed without closing (tests) still must not leave a worker behind.
    abandonTransfers();
    // The controls outlive this part of the window: nothing they do while
    // they are destroyed may reach a handler any more.
    removeEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) {
        child->removeEventFilter(this);
        disconnect(child, nullptr, this, nullptr);
    }
}

void TForm1::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // Nothing may leave through Qt's event loop, which would end the program.
        dialogs_.error(std::string(e.what()) + ".");
    }
}

void TForm1::bindClick(QPushButton* button, void (TForm1::*handler)())
{
    connect(button, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
}

void TForm1::notify(const std::string& text, int markError)
{
    ::notify(*state_, dialogs_, text, markError);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    guarded([this] { FormShow(); });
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
    setWindowState(windowState() | Qt::WindowMaximized);
    state_->wholeMode = 0;
    state_->rcvLength = 0;
    state_->receiving = 0;
    state_->headerCount = 0;
    {
        const QSignalBlocker block(header); // the list mirrors the emptied table
        header->clear();
    }
    // A file that is there but cannot be read is someone's data: the window
    // starts with the defaults and, without the settings object, never saves over it.
    const std::optional<std::string> unusable = settingsFileProblem(settingsPath());
    ini = std::make_unique<IniFile>(unusable ? std::string() : settingsPath());
    loadSettings();
    if (unusable)
        ini.reset();
    // A table that the settings already filled takes no default line, and says
    // nothing: a box before the window appears would answer no action of the user.
    if (!headerTable_->full())
        headerTable_->addDefaultUserAgent();
    crsClick();
    if (unusable)
        dialogs_.error("The settings file " + settingsPath() + " cannot be read (" + *unusable +
                       "). The window starts with the defaults and leaves that file as it is.");
}

void TForm1::FormClose()
{
    // A failed save is shown (by saveSettings), and the window closes all the same.
    guarded([this] { (void)saveSettings(); });
    ini.reset();
    abandonTransfers();
}
