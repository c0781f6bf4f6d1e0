#pragma once

#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <string>

#include "loopback_server.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/tform1.h"

// Base of the window test classes: a fresh folder as the form's appDir,
// scripted dialogs, the real window and, where a test needs one, a loopback server.
class FormTestBase : public QObject {
protected:
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<LoopbackServer> server;

    // A fresh window over a fresh folder, shown; true once it is exposed (and
    // active when asked). Start-up messages are cleared.
    bool openForm(bool activate = false)
    {
        dir = std::make_unique<TempDir>();
        dialogs = std::make_unique<ScriptedDialogs>();
        form = std::make_unique<TForm1>(dir->path(), *dialogs);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return false;
        if (activate) {
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get()))
                return false;
        }
        dialogs->clear();
        return true;
    }

    // Starts a loopback server with this script and connects the window to it
    // through the Connect button; no message may come.
    void connectTo(LoopbackServer::Script script)
    {
        server = std::make_unique<LoopbackServer>(std::move(script));
        form->server->setEditText(QStringLiteral("127.0.0.1"));
        form->port->setValue(server->port());
        clickConnect();
        QVERIFY(server->waitConnections(1));
        QVERIFY(dialogs->messages.empty());
    }

    // Connect, Send and C-P-S-R end on workers: each click is waited for until
    // its result is in (a connection, a sent request, a message).
    void clickConnect()
    {
        form->konekt->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->connectUnderWay(), 30000);
    }
    void clickSend()
    {
        form->snd->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->sendUnderWay(), 30000);
    }
    void clickCpsr()
    {
        form->Button12->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->chainUnderWay(), 30000);
    }

    // One Retrieve, waited for until its result is shown.
    void retrieve()
    {
        form->retr->click();
        QTRY_COMPARE_WITH_TIMEOUT(form->state().receiving, 0, 10000);
        QCOMPARE(form->retr->text(), QStringLiteral("Retrieve"));
    }

    // Ends everything, the window before the server so that no receive waits
    // on it. Returns the first dialog that came without an answer, or "".
    std::string closeAll()
    {
        std::string unexpected;
        if (form && dialogs && !dialogs->unexpected.empty())
            unexpected = dialogs->unexpected.front();
        form.reset();
        server.reset();
        dialogs.reset();
        dir.reset();
        return unexpected;
    }
};

// For a test's cleanup(): fails the test when a dialog came unanswered.
#define BRACKENFOLD_CLOSE_ALL()                                                   \
    do {                                                                          \
        const std::string unexpected_ = closeAll();                               \
        if (!unexpected_.empty())                                                 \
            QFAIL(("unexpected dialog: " + unexpected_).c_str());                 \
    } while (false)
