/*
 * Fills the menu bar and connects its items to the form. An item either clicks an existing button
 * and copies its enabled state, calls a handler of TForm1, or carries a check mark that is passed
 * on to the form, the session or the TLS button. buildMenus needs the widgets of buildLayout and a
 * live session_, since it reads their present state for the first check marks. Stop has no button
 * to copy from, so followRunning sets its state from the session.
 */
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <array>
#include <initializer_list>
#include <utility>

#include "exchange/exchange_session.h"
#include "ui/about_text.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

// Keeps an action's enabled state equal to its button's, whatever changes it
// (the button itself or a parent group).
class EnabledMirror final : public QObject {
public:
    // The action is the parent and deletes the mirror with itself; the button is only watched, not
    // owned.
    EnabledMirror(QAbstractButton* button, QAction* action) : QObject(action), button_(button), action_(action)
    {
        // The filter sees changes only, so the state at the start is copied here.
        action_->setEnabled(button_->isEnabled());
        button_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // isEnabled already takes the parents into account, and Qt sends this event to a child
        // when its group is switched too, so one test covers both cases.
        if (watched == button_ && event->type() == QEvent::EnabledChange)
            action_->setEnabled(button_->isEnabled());
        // False passes the event on; with true the button would never handle its own change and
        // would keep its old look.
        return false;
    }

private:
    QAbstractButton* button_;
    QAction* action_;
};

// The menu owns the action. Without keys the list is empty and the action gets no shortcut; with
// several, all of them work and the menu shows the first.
QAction* item(QMenu* menu, const char* name, const QString& text, std::initializer_list<QKeySequence> keys = {})
{
    auto* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(QList<QKeySequence>(keys));
    return action;
}

// The shortcuts as "Keyboard shortcuts" lists them.
const char* const kShortcutList = "Ctrl+Return\tConnect, prepare, send, retrieve\n"
                                  "Ctrl+F\tFind: the focus goes to the Find box\n"
                                  "F3\tFind next\n"
                                  "Ctrl+O\tOpen request\n"
                                  "Ctrl+S\tSave request as\n"
                                  "Ctrl+Q\tQuit\n"
                                  "Escape\tStop (while something runs)\n"
                                  "Ctrl+Plus\tZoom in the text boxes\n"
                                  "Ctrl+Minus\tZoom out the text boxes\n"
                                  "Ctrl+0\tThe text boxes at their design size\n"
                                  "Ctrl+H\tHex: the last chunk's bytes in hex, and back\n"
                                  "Ctrl+L\tLine ends: mark each CR and LF in the request and response\n";

} // namespace

void TForm1::buildMenus()
{
    // Normally buildLayout has made the bar and set it into the layout; one is created here only
    // if there is none yet.
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setObjectName(QStringLiteral("menuBar"));
    }
    // An item with a button runs the button's own click: the same handler,
    // the same "...Stop", and it is enabled exactly when the button is.
    const auto clicks = [this](QAction* action, QAbstractButton* button) {
        new EnabledMirror(button, action);
        // The button is the context object, so the connection ends with it. click() does nothing
        // on a disabled button, which leaves the button's own rule in force.
        connect(action, &QAction::triggered, button, [button] { button->click(); });
        return action;
    };
    // Hands the action back so that callers can keep it, as for Stop, or set more on it, as for
    // About.
    const auto runs = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    runs(item(file, "actionOpenRequest", QStringLiteral("&Open request…"), {QKeySequence(Qt::CTRL | Qt::Key_O)}),
         &TForm1::openRequestClick);
    runs(item(file, "actionSaveRequest", QStringLiteral("&Save request as…"), {QKeySequence(Qt::CTRL | Qt::Key_S)}),
         &TForm1::saveRequestClick);
    runs(item(file, "actionExportHistory", QStringLiteral("&Export history…")), &TForm1::exportHistoryClick);
    file->addSeparator();
    QAction* quit = item(file, "actionQuit", QStringLiteral("&Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    // On macOS the role moves the item to the application menu, where users expect it; About gets
    // its role for the same reason.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close); // as the window's close button

    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    runs(item(edit, "actionFind", QStringLiteral("&Find"), {QKeySequence(Qt::CTRL | Qt::Key_F)}),
         &TForm1::findFocusClick);
    clicks(item(edit, "actionFindNext", QStringLiteral("Find &next"), {QKeySequence(Qt::Key_F3)}), findButton);

    QMenu* exchange = menuBar_->addMenu(QStringLiteral("E&xchange"));
    exchange->setObjectName(QStringLiteral("menuExchange"));
    clicks(item(exchange, "actionConnect", QStringLiteral("&Connect")), connectButton);
    clicks(item(exchange, "actionPrepare", QStringLiteral("&Prepare")), prepareButton);
    clicks(item(exchange, "actionSend", QStringLiteral("&Send")), sendButton);
    clicks(item(exchange, "actionRetrieve", QStringLiteral("&Retrieve")), retrieveButton);
    // Qt tells the main Return key from Enter on the keypad, so both are listed.
    clicks(item(exchange, "actionCpsr", QStringLiteral("Connect, prepare, send, re&trieve"),
                {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}),
           cpsrButton);
    exchange->addSeparator();
    // A disabled action does not take its shortcut, so while nothing runs Escape goes to the
    // widget with the focus.
    stopAction_ =
        runs(item(exchange, "actionStop", QStringLiteral("S&top"), {QKeySequence(Qt::Key_Escape)}), &TForm1::stopClick);
    exchange->addSeparator();
    decodeAction_ = item(exchange, "actionDecode", QStringLiteral("&Decode content encoding"));
    decodeAction_->setCheckable(true);
    // Set before the connection is made, so showing the present state does not call setDecoding.
    // Line ends below keeps the same order.
    decodeAction_->setChecked(session_->decoding());
    connect(decodeAction_, &QAction::toggled, this, [this](bool on) { session_->setDecoding(on); });

    QMenu* view = menuBar_->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    hexAction_ = item(view, "actionHex", QStringLiteral("&Hex"), {QKeySequence(Qt::CTRL | Qt::Key_H)});
    hexAction_->setCheckable(true);
    // toggled also fires when code changes the check mark, so the view follows in that case too.
    connect(hexAction_, &QAction::toggled, this, [this](bool on) { setHexView(on); });
    lineEndsAction_ = item(view, "actionLineEnds", QStringLiteral("&Line ends"), {QKeySequence(Qt::CTRL | Qt::Key_L)});
    lineEndsAction_->setCheckable(true);
    // The request box answers for both text boxes here, as setLineEndMarks has a single on or off.
    lineEndsAction_->setChecked(requestBox->lineEndMarks());
    connect(lineEndsAction_, &QAction::toggled, this, [this](bool on) { setLineEndMarks(on); });
    view->addSeparator();
    runs(item(view, "actionFrames", QStringLiteral("&Frames")), &TForm1::framesClick);
    runs(item(view, "actionHistory", QStringLiteral("H&istory…")), &TForm1::historyClick);
    view->addSeparator();

    QMenu* connection = menuBar_->addMenu(QStringLiteral("C&onnection"));
    connection->setObjectName(QStringLiteral("menuConnection"));
    QAction* tls = item(connection, "actionTls", QStringLiteral("&TLS"));
    tls->setCheckable(true);
    tls->setChecked(tlsButton->isChecked());
    // Only the mirror is used here, not clicks. A checkable action sends toggled before triggered:
    // toggled would check the button, and the click on triggered would then uncheck it again.
    new EnabledMirror(tlsButton, tls);
    // Both ways; setting the state it already has sends nothing, so no loop.
    connect(tls, &QAction::toggled, tlsButton, &QAbstractButton::setChecked);
    connect(tlsButton, &QAbstractButton::toggled, tls, &QAction::setChecked);
    clicks(item(connection, "actionSetHost", QStringLiteral("Set &Host header")), hostHeaderButton);
    connection->addSeparator();
    // Exclusive, so choosing one protocol takes the mark off the other two.
    auto* protocols = new QActionGroup(connection);
    protocols->setExclusive(true);
    const std::array<std::pair<const char*, QString>, 3> protocolItems{{
        {"actionHttp11", QStringLiteral("HTTP/&1.1")},
        {"actionHttp2WhenOffered", QStringLiteral("HTTP/&2 when offered")},
        {"actionHttp2Only", QStringLiteral("HTTP/2 &only")},
    }};
    // Matched to protocolItems by index: entry 1 is "when offered" in both. showProtocolChoice
    // holds the same order for protocolActions_, so the three lists have to change together.
    const std::array<HttpProtocol, 3> protocolValues{HttpProtocol::Http11, HttpProtocol::H2WhenOffered,
                                                     HttpProtocol::H2Only};
    for (std::size_t i = 0; i < protocolItems.size(); ++i) {
        QAction* a = item(connection, protocolItems[i].first, protocolItems[i].second);
        a->setCheckable(true);
        protocols->addAction(a);
        // A copy for the lambda, which outlives the loop and the local array.
        const HttpProtocol p = protocolValues[i];
        // triggered comes from the user's choice and not from setChecked. With toggled,
        // showProtocolChoice would call protocolChosen and replace the stored protocol text merely
        // by showing the state.
        connect(a, &QAction::triggered, this, [this, p] { protocolChosen(p); });
        protocolActions_[i] = a;
    }
    // Called after the loop, when all three actions exist and can take their marks.
    showProtocolChoice();
    connection->addSeparator();
    runs(item(connection, "actionProxy", QStringLiteral("&Proxy…")), &TForm1::proxyClick);
    runs(item(connection, "actionClientCertificate", QStringLiteral("&Client certificate…")),
         &TForm1::clientCertificateClick);

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    runs(item(help, "actionShortcuts", QStringLiteral("&Keyboard shortcuts")), &TForm1::shortcutsClick);
    QAction* about = runs(item(help, "actionAbout", QStringLiteral("&About Brackenfold")), &TForm1::aboutClick);
    about->setMenuRole(QAction::AboutRole);

    // The step function gets zoomSteps_ as it is when the item is chosen, not when the menu is
    // built. From 2, Zoom in asks for 3, Zoom out for 1 and Actual size for 0.
    const auto zoomItem = [this, view](const char* name, const QString& text, std::initializer_list<QKeySequence> keys,
                                       auto steps) {
        connect(item(view, name, text, keys), &QAction::triggered, this, [this, steps] { setZoom(steps(zoomSteps_)); });
    };
    // On many keyboards plus is Shift and the equals key, so Ctrl with equals zooms in without
    // Shift.
    zoomItem("actionZoomIn", QStringLiteral("Zoom &in"),
             {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
             [](int z) { return z + 1; });
    zoomItem("actionZoomOut", QStringLiteral("Zoom &out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             [](int z) { return z - 1; });
    zoomItem("actionZoomReset", QStringLiteral("&Actual size"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
             [](int) { return 0; });

    // A new action is enabled, so Stop gets its real state before the menu is first opened.
    followRunning();
}

// The run may have ended since the item was last updated, so the session is asked again;
// followRunning then corrects the item either way.
void TForm1::stopClick()
{
    if (session_->running())
        session_->stopClicked();
    followRunning();
}

// Find (Ctrl+F): to the Find box, its text selected to be typed over.
void TForm1::findFocusClick()
{
    // If the box already has the focus, setFocus sends no focus event, so the text is selected
    // explicitly afterwards.
    findBox->setFocus(Qt::ShortcutFocusReason);
    if (QLineEdit* line = findBox->lineEdit())
        line->selectAll();
}

// The text is written by hand, one line per entry with a tab between keys and meaning. A shortcut
// changed in buildMenus has to be changed there as well.
void TForm1::shortcutsClick()
{
    dialogs_.showText("Keyboard shortcuts", kShortcutList);
}

// The version arrives through a callback, so the dialog opens when the session answers, and the
// form has to exist until then.
void TForm1::aboutClick()
{
    session_->tlsLibraryVersion(
        [this](std::string tlsVersion) { dialogs_.about(aboutText(settingsPath_, tlsVersion)); });
}

// Sets Stop at once and once more from the event loop. Any number of calls before that second look
// share one posted call.
void TForm1::followRunning()
{
    // Reports can come before buildMenus has created the item.
    if (stopAction_ == nullptr)
        return;
    stopAction_->setEnabled(session_->running());
    // A report may come before the session's state has moved on (C-P-S-R
    // ends after its step's report): once more when the report is over.
    if (followPosted_)
        return;
    followPosted_ = true;
    // Queued, so it runs after the current report has returned. The flag is cleared first, so a
    // later report can post again, and Qt drops the call if the form is destroyed before it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            followPosted_ = false;
            if (stopAction_ != nullptr)
                stopAction_->setEnabled(session_->running());
        },
        Qt::QueuedConnection);
}
