#pragma once

#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "exchange/exchange_session.h"
#include "form_controls.h"
#include "loopback_server.h"
#include "scripted_dialogs.h"
#include "scripted_stream.h"
#include "temp_dir.h"
#include "ui/memo.h"
#include "ui/tform1.h"

// Shows a window and waits until it is exposed (and active when asked): the
// one place where tests show the window, for the fixture below and for the
// few tests that keep a window on their stack across restarts.
inline bool showWindow(TForm1& form, bool activate = false)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    if (activate) {
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
    }
    return true;
}

// The one way tests open the window: a fresh folder as the form's appDir,
// scripted dialogs, the real window and, where a test needs one, a loopback
// server. Test classes inherit it through FormTestBase; helpers that a test
// keeps on its stack hold one.
class FormFixture {
public:
    FormFixture() = default;
    ~FormFixture() { closeAll(); }
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<FormControls> ui; // the controls of `form`, found by object name
    std::unique_ptr<LoopbackServer> server;
    std::shared_ptr<ScriptedPeer> peer; // a peer without a socket, once useScriptedPeer ran

    // Every message the window showed since it was made, with its error mark.
    struct Notice {
        std::string text;
        bool error = false;
    };
    std::vector<Notice> notices;

    // The window over the fixture's folder (made on first use, kept until
    // closeAll) or over appDir when one is given; the dialogs are kept too.
    // Built, not shown: nothing is read from the settings yet.
    TForm1& makeForm(const std::string& appDir = {})
    {
        if (!dir)
            dir = std::make_unique<TempDir>();
        if (!dialogs)
            dialogs = std::make_unique<ScriptedDialogs>();
        Dialogs& d = otherDialogs_ != nullptr ? *otherDialogs_ : static_cast<Dialogs&>(*dialogs);
        form = std::make_unique<TForm1>(appDir.empty() ? dir->path() : appDir, d);
        ui = std::make_unique<FormControls>(*form);
        notices.clear();
        QObject::connect(form.get(), &TForm1::noticeShown, form.get(), [this](const QString& text, bool error) {
            notices.push_back({text.toStdString(), error});
        });
        return *form;
    }

    // Later windows use these dialogs (the real Qt boxes) instead of the
    // scripted ones; `dialogs` then records nothing.
    void useDialogs(Dialogs& other) { otherDialogs_ = &other; }

    // makeForm, then shown; true once it is exposed (and active when asked).
    // Start-up messages are cleared.
    bool openForm(bool activate = false, const std::string& appDir = {})
    {
        makeForm(appDir);
        return showForm(activate);
    }

    // Shows the window made by makeForm (FormShow reads the settings). The
    // messages of the start are cleared unless kept for the test to look at.
    bool showForm(bool activate = false, bool keepStartMessages = false)
    {
        if (!showWindow(*form, activate))
            return false;
        if (!keepStartMessages)
            dialogs->clear();
        return true;
    }

    // Closes the window as the user does (FormClose writes the settings) and
    // destroys it; the folder, the dialogs and the server stay.
    void closeForm()
    {
        if (form)
            form->close();
        ui.reset();
        form.reset();
    }

    // A restart: closeForm, then openForm over the same folder.
    bool reopenForm(bool activate = false, const std::string& appDir = {})
    {
        closeForm();
        return openForm(activate, appDir);
    }

    // Starts a loopback server with this script and connects the window to it
    // through the Connect button; no message may come.
    void connectTo(LoopbackServer::Script script)
    {
        server = std::make_unique<LoopbackServer>(std::move(script));
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(server->port());
        clickConnect();
        QVERIFY(server->waitConnections(1));
        QVERIFY(dialogs->messages.empty());
    }

    // Connects to a loopback server with this script and sends the request,
    // waited for until the server has it all; no message may come.
    void sendOver(LoopbackServer::Script script, const std::string& request)
    {
        connectTo(std::move(script));
        ui->rq->setText(request);
        clickSend();
        QVERIFY(server->waitReceived(0, ui->rq->text().size()));
        QVERIFY(dialogs->messages.empty());
    }

    // The Whole loop has ended and no receive of it is still under way.
    bool wholeLoopEnded() const
    {
        return !ui->tt->isActive() && ui->whole->isVisible() && !form->session().receiving() &&
               !form->session().writing();
    }

    // Connect, Send and C-P-S-R end on workers: each click is waited for until
    // its result is in (a connection, a sent request, a message).
    void clickConnect()
    {
        ui->konekt->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().connecting(), 30000);
    }
    void clickSend()
    {
        ui->snd->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().sending(), 30000);
    }
    void clickCpsr()
    {
        ui->Button12->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().chainRunning(), 30000);
    }

    // One Retrieve, waited for until its result is shown.
    void retrieve()
    {
        ui->retr->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().receiving(), 10000);
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
    }

    // The connection becomes a scripted peer (no socket): each Retrieve takes
    // the next piece given to peer->add().
    void useScriptedPeer()
    {
        peer = std::make_shared<ScriptedPeer>();
        form->session().useStream(std::make_unique<ScriptedStream>(peer));
    }

    // The session receives exactly these bytes as its last chunk, through a
    // real Retrieve from a scripted peer; the response box shows them.
    void loadChunk(const std::string& raw)
    {
        if (!peer)
            useScriptedPeer();
        peer->add(raw);
        retrieve();
    }

    // The Whole loop in its pause between two chunks, over a scripted peer:
    // the pause is long (a minute), so the loop stays until something ends it.
    // 30 of the body's 100 bytes are in whole.bin, 70 still missing.
    void startPausedLoop()
    {
        loadChunk("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(10, 'a'));
        peer->add(std::string(20, 'b'));
        dialogs->answerPrompt("60000");
        dialogs->answerSave(dir->file("whole.bin"));
        ui->whole->click();
        const ExchangeSession& s = form->session();
        QTRY_VERIFY(s.loopRunning() && s.bytesToAppend() == 70 && !s.receiving() && !s.writing());
        QCOMPARE(TempDir::read(dir->file("whole.bin")), std::string(10, 'a') + std::string(20, 'b'));
        QCOMPARE(s.wholeMode(), 1);
        QVERIFY(dialogs->messages.empty());
    }

    // Waits until no file write of the session is under way.
    bool waitWritten(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return !form->session().writing(); }, timeoutMs);
    }

    // Ends everything, the window before the server so that no receive waits
    // on it. Returns the first dialog that came without an answer, or "";
    // windows already closed by the test count too.
    std::string closeAll()
    {
        std::string unexpected;
        if (dialogs && !dialogs->unexpected.empty())
            unexpected = dialogs->unexpected.front();
        ui.reset();
        form.reset();
        otherDialogs_ = nullptr;
        peer.reset();
        server.reset();
        dialogs.reset();
        dir.reset();
        return unexpected;
    }

private:
    Dialogs* otherDialogs_ = nullptr;
};

// Base of the window test classes.
class FormTestBase : public QObject, public FormFixture {};

// For a test's cleanup(): fails the test when a dialog came unanswered.
#define BRACKENFOLD_CLOSE_ALL()                                                                                        \
    do {                                                                                                               \
        const std::string unexpected_ = closeAll();                                                                    \
        if (!unexpected_.empty())                                                                                      \
            QFAIL(("unexpected dialog: " + unexpected_).c_str());                                                      \
    } while (false)
