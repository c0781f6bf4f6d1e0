/*
 * Drives the main form through its menu items and keyboard shortcuts and checks that they end
 * where the matching buttons would. QTest calls init before each test row and cleanup after it; in
 * between a test acts through trigger or key and reads the outcome from the form's controls, its
 * session, the recorded dialogs, the settings file or a loopback server. Much of the work finishes
 * later, from the event loop, so a plain QVERIFY marks what must hold at once and a QTRY check
 * what may take a while.
 */
#include <QtTest>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <openssl/crypto.h>

#include "core/header_table.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "transfer/socket_address.h"
#include "ui/about_text.h"
#include "ui/frames_window.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using Script = LoopbackServer::Script;
using Strings = std::vector<std::string>;

namespace {

// The Content-Length of 5 matches the five bytes of "hello", so the response is complete without
// the peer closing the connection. Change both together.
const std::string kResponse = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A look-up that waits until released: Connect stays under way meanwhile.
struct HangingLookUp {
    // Guards released; the waiting look-up and the test run on different threads.
    std::mutex mutex;
    std::condition_variable changed;
    // Goes from false to true once and is not set back, so a look-up that starts after the release
    // returns without waiting.
    bool released = false;

    // The returned function holds its own share of the state, so the mutex and the condition
    // outlive the test's pointer for as long as the session keeps the resolver.
    static Resolver resolver(const std::shared_ptr<HangingLookUp>& h)
    {
        return [h](const std::string&, std::uint16_t port) {
            std::unique_lock lock(h->mutex);
            // The predicate covers both a spurious wake-up and a release that came before the wait
            // began.
            h->changed.wait(lock, [&h] { return h->released; });
            // The host name is ignored: after the release any name leads to the loopback address
            // with the port that was asked for.
            return std::vector<SocketAddress>{numericAddress("127.0.0.1", port)};
        };
    }
    // The flag is set under the mutex so that a look-up which has just tested it, but does not
    // sleep yet, cannot miss the notification.
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Each menu item that stands for a button, with the button's object name.
const std::pair<const char*, const char*> kButtonItems[] = {
    {"actionFindNext", "Button11"}, {"actionConnect", "konekt"}, {"actionPrepare", "prep"}, {"actionSend", "snd"},
    {"actionRetrieve", "retr"},     {"actionCpsr", "Button12"},  {"actionTls", "tls"},      {"actionSetHost", "shh"},
};

// QFont gives -1 here when its size was set in points, so the comparisons below rely on the
// controls having pixel sizes.
int pixelSize(QWidget* w)
{
    return w->font().pixelSize();
}

} // namespace

// The hanging look-up is a member and not a local of its test: a failed check returns from the
// test early, and cleanup must still be able to release it.
class MenuTest : public FormTestBase {
    Q_OBJECT

    std::shared_ptr<HangingLookUp> lookUp;

    // Gives null for an unknown object name. The lookup is made anew on each call, so it also
    // finds the actions of a form that was reopened in the middle of a test.
    QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }

    void trigger(const char* name)
    {
        QAction* a = action(name);
        // On failure this returns from trigger only, not from the test that called it; that test
        // is marked as failed but runs on.
        QVERIFY2(a != nullptr, name);
        a->trigger();
    }

    // The key is aimed at the form, whichever box has the focus. QTest offers a key press to the
    // shortcuts first, which is how it reaches a menu item.
    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(form.get(), static_cast<Qt::Key>(keyCode), modifiers);
    }

    bool running() const { return form->session().running(); }

    // Sends the largest request again and again to a peer that never reads,
    // until one send sticks: the socket takes no more bytes.
    bool sendUntilStuck()
    {
        ui->rq->setText(std::string(40960, 'x'));
        // The bound keeps the loop finite: 2000 sends of 40960 bytes are about 82 MB, which should
        // be more than the socket buffers on both sides take.
        for (int i = 0; i < 2000; ++i) {
            ui->snd->click();
            // qWaitFor gives false when the send is still under way after two seconds, and that is
            // the stuck state wanted here. A send that ended in time leads to the next round.
            if (!QTest::qWaitFor([this] { return !form->session().sending(); }, 2000))
                return true;
            // A message means that a send ended with something to report instead of sticking, so
            // the caller's check has to fail.
            if (!dialogs->messages.empty())
                return false;
        }
        return false;
    }

    // A connection to a loopback server that answers one request and then
    // keeps the connection open.
    void connectToAnsweringServer() { connectTo(Script().waitForHeaderEnd().send(kResponse)); }

private slots:
    void init() { QVERIFY(openForm(true)); }
    void cleanup()
    {
        // Must come before the close: nothing else ends a look-up that still waits, and its thread
        // would stay blocked.
        if (lookUp)
            lookUp->release();
        // Drops only the test's share; the resolver in the session may still hold the other.
        lookUp.reset();
        BRACKENFOLD_CLOSE_ALL();
    }

    void theMenusHoldTheirItemsInOrder()
    {
        auto* bar = form->findChild<QMenuBar*>(QStringLiteral("menuBar"));
        QVERIFY(bar != nullptr);
        QStringList seen;
        for (QAction* menuAction : bar->actions()) {
            QStringList items;
            // Separators are left out, so moving one does not fail the test, while moving,
            // renaming or adding an item does.
            for (QAction* a : menuAction->menu()->actions())
                if (!a->isSeparator())
                    items << a->text().remove(QLatin1Char('&'));
            // The ampersands that mark the mnemonic letters are removed on both levels, giving one
            // line for each menu, such as "Edit: Find | Find next".
            seen << menuAction->text().remove(QLatin1Char('&')) + ": " + items.join(QStringLiteral(" | "));
        }
        const QStringList expected = {
            QStringLiteral("File: Open request… | Save request as… | Export history… | Quit"),
            QStringLiteral("Edit: Find | Find next"),
            QStringLiteral("Exchange: Connect | Prepare | Send | Retrieve | Connect, prepare, send, retrieve | Stop | "
                           "Decode content encoding"),
            QStringLiteral("View: Hex | Line ends | Frames | History… | Zoom in | Zoom out | Actual size"),
            QStringLiteral("Connection: TLS | Set Host header | HTTP/1.1 | HTTP/2 when offered | HTTP/2 only | "
                           "Proxy… | Client certificate…"),
            QStringLiteral("Help: Keyboard shortcuts | About Brackenfold"),
        };
        QCOMPARE(seen, expected);
    }

    // An item gives what its button gives, from the same start.
    void anItemDoesWhatItsButtonDoes_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("button");
        // An index into the probes of the test: 0 reads the request text, 1 the header table, 2
        // the selection in the response.
        QTest::addColumn<int>("outcome");
        QTest::newRow("Prepare") << "actionPrepare"
                                 << "prep" << 0;
        QTest::newRow("Set Host header") << "actionSetHost"
                                         << "shh" << 1;
        QTest::newRow("Find next") << "actionFindNext"
                                   << "Button11" << 2;
    }

    void anItemDoesWhatItsButtonDoes()
    {
        QFETCH(QString, item);
        QFETCH(QString, button);
        QFETCH(int, outcome);
        // Run once before the item and once more before the button, so both start from the same
        // input. It reads ui through this when it is called and therefore works on the reopened
        // form too.
        const auto setUp = [this] {
            ui->server->setEditText(QStringLiteral("example.org"));
            ui->method->setText(QStringLiteral("HEAD"));
            ui->file->setEditText(QStringLiteral("/a/b"));
            loadChunk("HTTP/1.0 200 OK\r\n\r\nfirst word, second word");
            ui->find->setEditText(QStringLiteral("word"));
        };
        // Each probe turns one visible effect into a string, so that the effects of item and
        // button can be compared in the same way whatever their kind.
        const std::function<QString()> probes[] = {
            [this] { return qs(ui->rq->text()); },
            [this] {
                QString lines;
                // The Include mark is part of the string, so a line that is merely switched on or
                // off counts as a change as well.
                for (const Hee& h : form->headerTable().lines())
                    lines += qs(h.Name + ": " + h.Value + (h.Include ? "" : " (off)") + "\n");
                return lines;
            },
            [this] { return QString::number(ui->resp->selStart()) + "+" + QString::number(ui->resp->selLength()); },
        };
        // The index is not checked; a new data row needs an outcome from 0 to 2 or a further
        // probe.
        const auto& probe = probes[outcome];

        setUp();
        const QString before = probe();
        trigger(item.toLatin1().constData());
        const QString byItem = probe();
        // Without this the test would also pass if item and button both did nothing.
        QVERIFY2(byItem != before, qPrintable(byItem));

        // The button gets a new form because the item has already changed this one: a second Find
        // next, for instance, would start from the match the first one selected.
        closeAll();
        QVERIFY(openForm(true));
        setUp();
        ui->get<QPushButton>(button.toLatin1().constData())->click();
        QCOMPARE(probe(), byItem);
        QVERIFY(dialogs->messages.empty());
    }

    void theExchangeItemsConnectSendAndRetrieve()
    {
        server = std::make_unique<LoopbackServer>(Script().waitForHeaderEnd().send(kResponse));
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        // The server has picked its own port, so it must exist before the form is filled in.
        ui->port->setValue(server->port());
        trigger("actionConnect");
        // The state has to change within the trigger itself; only the end of the connect is waited
        // for.
        QVERIFY(form->session().connecting());
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().connecting(), 15000);
        QVERIFY(server->waitConnections(1));
        QVERIFY(form->session().connection().connected());

        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        trigger("actionSend");
        QVERIFY(form->session().sending());
        QTRY_VERIFY(!form->session().sending());
        // The end of the send means that the client has handed its bytes over, not that the peer
        // has read them, so the comparison waits for the full count at the server.
        QVERIFY(server->waitReceived(0, ui->rq->text().size()));
        QCOMPARE(server->received(0), ui->rq->text());

        // Retrieve starts only after the server has sent the whole response, so this test does not
        // depend on how the two are timed.
        QVERIFY(server->waitSent(0, kResponse.size()));
        trigger("actionRetrieve");
        QTRY_VERIFY(!form->session().receiving());
        QCOMPARE(ui->resp->text(), kResponse);
        QVERIFY(dialogs->messages.empty());
    }

    // Ctrl+Return runs C-P-S-R: the request is prepared, sent and its answer shown.
    void ctrlReturnRunsTheWholeExchange()
    {
        server = std::make_unique<LoopbackServer>(Script().waitForHeaderEnd().send(kResponse));
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(server->port());
        ui->method->setText(QStringLiteral("GET"));
        ui->file->setEditText(QStringLiteral("/x"));
        // A text box would take Return as a line break; with the focus here the test shows that
        // the shortcut wins.
        ui->rq->setFocus();
        key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(form->session().chainRunning());
        // The long limit covers the connect, the send, the chain's pause of a second before its
        // Retrieve, and the receive.
        QTRY_VERIFY_WITH_TIMEOUT(ui->resp->text() == kResponse, 15000);
        // rfind from position 0 that yields 0 is a prefix test: the prepared text must begin with
        // the method and the file entered above.
        QVERIFY2(ui->rq->text().rfind("GET /x ", 0) == 0, ui->rq->text().c_str());
        QCOMPARE(server->received(0), ui->rq->text());
        QVERIFY(dialogs->messages.empty());
    }

    // The Connect item while a connect is under way is the button's "...Stop".
    void theConnectItemStopsAConnectAsItsButton()
    {
        lookUp = std::make_shared<HangingLookUp>();
        // Set before the connect starts, so that this look-up is the one that hangs.
        form->session().setResolver(HangingLookUp::resolver(lookUp));
        ui->server->setEditText(QStringLiteral("hangs.example"));
        ui->port->setValue(80);
        trigger("actionConnect");
        QTRY_VERIFY(form->session().connecting());
        QCOMPARE(ui->konekt->text(), QStringLiteral("...Stop"));
        trigger("actionConnect");
        // Checked without waiting: stopping takes effect at once for the session although the
        // look-up itself is still blocked, until cleanup releases it.
        QVERIFY(!form->session().connecting());
        QCOMPARE(ui->konekt->text(), QStringLiteral("Connect"));
        QVERIFY(dialogs->messages.empty());
    }

    void anItemIsEnabledExactlyWhenItsButtonIs()
    {
        for (const auto& [itemName, buttonName] : kButtonItems) {
            QAction* a = action(itemName);
            auto* b = ui->get<QAbstractButton>(buttonName);
            QVERIFY2(a != nullptr && b != nullptr, itemName);
            QVERIFY2(a->isEnabled(), itemName);
            // Only the button is touched, never the action, so a change in the action shows that
            // it follows the button.
            b->setEnabled(false);
            QVERIFY2(!a->isEnabled(), itemName);
            b->setEnabled(true);
            QVERIFY2(a->isEnabled(), itemName);
            // A group turned off turns its buttons off, and so the items.
            b->parentWidget()->setEnabled(false);
            QVERIFY2(!a->isEnabled(), itemName);
            // Switched on again before the next round, since buttons later in the table may sit in
            // the same group.
            b->parentWidget()->setEnabled(true);
            QVERIFY2(a->isEnabled(), itemName);
        }
    }

    void theTlsItemMirrorsTheButton()
    {
        QAction* tls = action("actionTls");
        QVERIFY(tls->isCheckable());
        // Port 80 is the start that makes the swap visible: TLS on turns it to 443, off turns it
        // back to 80. The four steps alternate between item and button, so the mirroring is tested
        // in both directions.
        ui->port->setValue(80);
        tls->trigger();
        QVERIFY(ui->tls->isChecked());
        QCOMPARE(ui->port->value(), 443);
        ui->tls->click();
        QVERIFY(!tls->isChecked());
        QCOMPARE(ui->port->value(), 80);
        ui->tls->click();
        QVERIFY(tls->isChecked());
        tls->trigger();
        QVERIFY(!ui->tls->isChecked());
        QCOMPARE(ui->port->value(), 80);
    }

    // Stop ends what runs, whichever way it is asked for: the item or Escape.
    void stopEndsWhatRuns_data()
    {
        // The number selects the case in the switch of the test: 0 connect, 1 receive, 2 Whole
        // loop, 3 pause of the chain, 4 send. Rows and cases must be kept in step.
        QTest::addColumn<int>("what");
        QTest::addColumn<bool>("byEscape");
        // Two ways of stopping times five activities give ten rows.
        for (bool escape : {false, true}) {
            const char* how = escape ? " by Escape" : " by the item";
            // The row name is a temporary string; that is enough because newRow makes its own
            // copy.
            QTest::newRow((std::string("a connect") + how).c_str()) << 0 << escape;
            QTest::newRow((std::string("a receive") + how).c_str()) << 1 << escape;
            QTest::newRow((std::string("the Whole loop") + how).c_str()) << 2 << escape;
            QTest::newRow((std::string("C-P-S-R's pause") + how).c_str()) << 3 << escape;
            QTest::newRow((std::string("a send") + how).c_str()) << 4 << escape;
        }
    }

    void stopEndsWhatRuns()
    {
        QFETCH(int, what);
        QFETCH(bool, byEscape);
        QAction* stop = action("actionStop");
        // Shows that the item is off while nothing runs, so that its being on later is a result of
        // the activity started below.
        QVERIFY(!stop->isEnabled());
        switch (what) {
        case 0:
            lookUp = std::make_shared<HangingLookUp>();
            form->session().setResolver(HangingLookUp::resolver(lookUp));
            ui->server->setEditText(QStringLiteral("hangs.example"));
            ui->port->setValue(80);
            ui->konekt->click();
            QTRY_VERIFY(form->session().connecting());
            break;
        case 1:
            connectTo(Script()); // never answers
            ui->retr->click();
            QVERIFY(form->session().receiving());
            break;
        case 2:
            startPausedLoop();
            break;
        case 3:
            // The script reads the request and sends no answer, so text in the response box could
            // not come from this server.
            server = std::make_unique<LoopbackServer>(Script().waitForHeaderEnd());
            ui->server->setEditText(QStringLiteral("127.0.0.1"));
            ui->port->setValue(server->port());
            ui->Button12->click();
            // Sent, and in the second's pause before its Retrieve.
            QTRY_VERIFY(form->session().chainRunning() && !form->session().connecting() && !form->session().sending());
            // The request must have arrived by now, which proves that the chain had passed its
            // Send when it was stopped.
            QVERIFY(!server->received(0).empty());
            break;
        case 4:
            connectTo(Script().neverRead());
            // The peer does not read, so the buffers fill up and one send stays unfinished for
            // Stop to end.
            QVERIFY(sendUntilStuck());
            break;
        }
        QTRY_VERIFY(stop->isEnabled());
        if (byEscape)
            key(Qt::Key_Escape);
        else
            stop->trigger();
        // Nothing may be running as soon as the stop returns. The item's own state is allowed to
        // follow a little later, hence the waiting check after it.
        QVERIFY(!running());
        QTRY_VERIFY(!stop->isEnabled());
        QCOMPARE(ui->konekt->text(), QStringLiteral("Connect"));
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        if (what == 2) {
            // The loop may need some turns of the event loop to wind up; the mode is only read
            // once it has ended.
            QTRY_VERIFY(wholeLoopEnded());
            QCOMPARE(form->session().wholeMode(), 0);
        }
        if (what == 3) {
            // No Retrieve comes after the pause's second.
            QTest::qWait(1300);
            // The wait of 1300 ms outlasts the pause of one second by 300 ms, so a Retrieve that
            // had survived the stop would have begun by now.
            QVERIFY(!form->session().receiving());
            QVERIFY(ui->resp->text().empty());
        }
        if (what == 4) {
            // As the button's "...Stop": the send says how far it came.
            QCOMPARE(dialogs->messages.size(), std::size_t{1});
            QVERIFY2(dialogs->messages[0].rfind("Send stopped: ", 0) == 0, dialogs->messages[0].c_str());
            QCOMPARE(ui->snd->text(), QStringLiteral("Send"));
            // Leaves before the last check, which demands that no message was shown; a stopped
            // send is the one case here that reports.
            return;
        }
        QVERIFY(dialogs->messages.empty());
    }

    void escapeDoesNothingWhileNothingRuns()
    {
        QVERIFY(!action("actionStop")->isEnabled());
        ui->value->setFocus();
        QTRY_VERIFY(ui->value->hasFocus());
        key(Qt::Key_Escape);
        QVERIFY(!running());
        // Escape closes a dialog by default; the main window must not react to it in that way.
        QVERIFY(form->isVisible());
        QVERIFY(dialogs->messages.empty());
    }

    void ctrlFPutsTheFocusInTheFindBoxItsTextSelected()
    {
        ui->find->setEditText(QStringLiteral("needle"));
        // Puts the focus elsewhere first, so that finding it in the find box is the work of the
        // shortcut.
        ui->rq->setFocus();
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(ui->find->hasFocus());
        QCOMPARE(ui->find->lineEdit()->selectedText(), QStringLiteral("needle"));
    }

    void f3FindsTheNextMatch()
    {
        loadChunk("HTTP/1.0 200 OK\r\n\r\nab ab ab");
        ui->find->setEditText(QStringLiteral("ab"));
        ui->resp->setSelStart(0);
        key(Qt::Key_F3);
        // The status line has 15 characters and the two line breaks after it 4, so the first "ab"
        // starts at 19. The next one follows after "ab" and a space, at 22, which shows that the
        // second search goes on behind the first match.
        QCOMPARE(ui->resp->selStart(), 19);
        QCOMPARE(ui->resp->selLength(), 2);
        key(Qt::Key_F3);
        QCOMPARE(ui->resp->selStart(), 22);
        // A search without a match ends in exactly one message, and the two successful ones before
        // it must have left none.
        ui->find->setEditText(QStringLiteral("nowhere"));
        key(Qt::Key_F3);
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
    }

    void ctrlOAndCtrlSAskForAFile()
    {
        // The answer is laid down beforehand because the question is asked while the key is being
        // handled. Cancelling keeps files out of it: only the title of the dialog matters here.
        dialogs->cancelOpen();
        key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs->opensSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->opensSeen[0].title, std::string("Open request:"));
        dialogs->cancelSave();
        key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->savesSeen[0].title, std::string("Save request as:"));
    }

    // Quit closes as the close button does: the settings are written.
    void ctrlQClosesTheWindow()
    {
        // An unusual word, so that finding it in the settings file can only mean that this form's
        // method was written on closing.
        ui->method->setText(QStringLiteral("QUITTED"));
        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!form->isVisible());
        // The window is hidden but the form object still exists, so it can be asked for its
        // settings path.
        const std::string text = TempDir::read(form->settingsPath());
        QVERIFY2(text.find("QUITTED") != std::string::npos, text.c_str());
    }

    void openRequestTakesEveryLineBreakAsCrLf_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("LF only") << QByteArray("GET / HTTP/1.1\nHost: a\n\n")
                                 << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
        QTest::newRow("CR only") << QByteArray("GET / HTTP/1.1\rHost: a\r\r")
                                 << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
        // A CR LF pair counts as one break and must not become two, and the byte 0xE9 has to come
        // through unchanged.
        QTest::newRow("CR LF kept") << QByteArray("POST / HTTP/1.0\r\n\r\nx\xe9y")
                                    << QByteArray("POST / HTTP/1.0\r\n\r\nx\xe9y");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void openRequestTakesEveryLineBreakAsCrLf()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        const std::string path = dir->file("request.txt");
        TempDir::write(path, bytes.toStdString());
        // The old text makes the load visible. In the empty row the box must be cleared, and with
        // an empty box at the start the wait would succeed before anything was loaded.
        ui->rq->setText("before");
        dialogs->answerOpen(path);
        trigger("actionOpenRequest");
        QTRY_COMPARE(ui->rq->text(), shown.toStdString());
        QVERIFY(dialogs->errors.empty());
    }

    void anUnreadableRequestFileLeavesTheBoxAsItWas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.txt"
                                 << "No such file or directory";
        // With an empty name the path is the test's folder itself, so the read fails on a
        // directory instead of a missing file.
        QTest::newRow("a folder") << ""
                                  << "Is a directory";
    }

    void anUnreadableRequestFileLeavesTheBoxAsItWas()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const std::string path = dir->file(name.toStdString());
        ui->rq->setText("kept\r\n");
        dialogs->answerOpen(path);
        trigger("actionOpenRequest");
        QTRY_COMPARE(dialogs->errors.size(), std::size_t{1});
        const std::string& error = dialogs->errors[0];
        // The message has to name both the path and the system's reason, so that the user can tell
        // which file failed and why.
        QVERIFY2(error.find(path) != std::string::npos, error.c_str());
        QVERIFY2(error.find(reason.toStdString()) != std::string::npos, error.c_str());
        QCOMPARE(ui->rq->text(), std::string("kept\r\n"));
    }

    void saveRequestWritesTheExactBytes()
    {
        // Holds control characters, bytes above 0x7F and no line break at the end: a save that
        // converts the encoding or completes the last line would change it.
        const std::string text = "PUT /\xe4 HTTP/1.1\r\nX: \x01\x7f\xff\r\n\r\nbody without end";
        ui->rq->setText(text);
        const std::string path = dir->file("saved.txt");
        dialogs->answerSave(path);
        trigger("actionSaveRequest");
        // The write ends after the trigger has returned, so the file may only be read once this
        // has succeeded.
        QVERIFY(waitWritten());
        QCOMPARE(TempDir::read(path), text);
        QVERIFY(dialogs->errors.empty());
    }

    void aFailedSaveShowsTheErrorBox()
    {
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        // The parent folder does not exist, so creating the file fails; the last check makes sure
        // that nothing was made along the way.
        const std::string path = dir->file("no-such-folder/saved.txt");
        dialogs->answerSave(path);
        trigger("actionSaveRequest");
        QTRY_COMPARE(dialogs->errors.size(), std::size_t{1});
        QVERIFY2(dialogs->errors[0].find("Cannot create file " + path) == 0, dialogs->errors[0].c_str());
        QVERIFY(!TempDir::exists(path));
    }

    void zoomKeysChangeTheFourTextBoxes_data()
    {
        QTest::addColumn<QList<int>>("keys"); // key codes, each with Ctrl
        QTest::addColumn<int>("zoom");
        QTest::newRow("in") << QList<int>{Qt::Key_Plus} << 1;
        // The equals key zooms in like the plus key; two presses give 2.
        QTest::newRow("in by =") << QList<int>{Qt::Key_Equal, Qt::Key_Equal} << 2;
        QTest::newRow("out") << QList<int>{Qt::Key_Minus} << -1;
        QTest::newRow("reset") << QList<int>{Qt::Key_Plus, Qt::Key_Plus, Qt::Key_0} << 0;
        // The round brackets matter: they build a list of twelve plus keys, while braces would
        // build a list of two numbers. Twelve steps stop at the limit of 10.
        QTest::newRow("in, at most 10") << QList<int>(12, Qt::Key_Plus) << 10;
        QTest::newRow("out, at most 5") << QList<int>(7, Qt::Key_Minus) << -5;
    }

    void zoomKeysChangeTheFourTextBoxes()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, zoom);
        // Taken from the method field, which zooming leaves alone, so it serves as the reference
        // before and after the keys.
        const int design = pixelSize(ui->method);
        QCOMPARE(design, 11);
        ui->rq->setFocus(); // keys typed in a box still zoom
        for (int k : keys)
            key(k, Qt::ControlModifier);
        QCOMPARE(form->zoom(), zoom);
        // The casts give the four different classes one common type, which the list in the loop
        // needs. Their size is 11 plus the zoom: 21 at the upper limit and 6 at the lower.
        for (QWidget* box : {static_cast<QWidget*>(ui->cont), static_cast<QWidget*>(ui->rq),
                             static_cast<QWidget*>(ui->resp), static_cast<QWidget*>(ui->header)})
            QCOMPARE(pixelSize(box), design + zoom);
        QCOMPARE(pixelSize(ui->method), design);
        QCOMPARE(pixelSize(ui->value), design);
        QCOMPARE(ui->rq->text(), std::string()); // nothing typed
    }

    void setZoomKeepsItsRange()
    {
        // Unlike the keys, which go step by step, this asks for values far outside the range in
        // one call; they are clamped to the nearest limit, not refused.
        form->setZoom(99);
        QCOMPARE(form->zoom(), TForm1::kMaxZoom);
        form->setZoom(-99);
        QCOMPARE(form->zoom(), TForm1::kMinZoom);
        form->setZoom(3);
        // The design size of 11 pixels plus a zoom of 3.
        QCOMPARE(pixelSize(ui->header), 14);
        // The header lines grow with their font, so none is cut.
        QVERIFY(ui->header->count() > 0);
        QVERIFY(ui->header->visualItemRect(ui->header->item(0)).height() >= QFontMetrics(ui->header->font()).height());
    }

    void everyControlHasANameForTheScreenReader_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        // Object name and expected name, one pair for each control. Names with a count in them,
        // such as "Size: 0B", hold only for a form in which nothing has happened yet.
        const std::pair<const char*, const char*> rows[] = {
            {"GroupBox1", "Connection"},
            {"Label3", "Server:"},
            {"server", "Server"},
            {"shh", "Set Host header"},
            {"tls", "TLS"},
            {"Label1", "Port:"},
            {"port", "Port"},
            {"konekt", "Connect"},
            {"GroupBox2", "Initial request line"},
            {"Label2", "Method:"},
            {"method", "Method"},
            {"Button10", "P"},
            {"Button9", "D"},
            {"Button1", "T"},
            {"Button2", "O"},
            {"crghv", "File:"},
            {"Button8", "GET"},
            {"Button7", "POST"},
            {"Button6", "HEAD"},
            {"file", "File"},
            {"Label5", "Params:"},
            {"useparams", "Use"},
            {"params", "Params"},
            {"Label4", "HTTP:"},
            {"http", "HTTP"},
            {"Button5", "0.9"},
            {"Button4", "1.0"},
            {"Button3", "1.1"},
            {"GroupBox3", "Header"},
            {"header", "Header"},
            {"addline", "Add"},
            {"delline", "Del"},
            {"value", "Header value"},
            {"updown", "Move header line"},
            {"updownUp", "Move line up"},
            {"updownDown", "Move line down"},
            {"GroupBox4", "Content"},
            {"cont", "Content"},
            {"use", "Use"},
            {"scl", "Set Content-Length header"},
            {"ucf", "File"},
            {"contentfile", "Content file"},
            {"Button17", "..."},
            {"GroupBox5", "Request"},
            {"prep", "Prepare"},
            {"crs", "Count size"},
            {"snd", "Send"},
            {"rq", "Request"},
            {"size", "Size: 0B"},
            {"GroupBox6", "Response"},
            {"Button12", "C-P-S-R"},
            {"retr", "Retrieve"},
            {"rcved", "Received: 0B"},
            {"Button11", "Find:"},
            {"find", "Find"},
            {"cs", "Case-sensit."},
            {"Label6", "Save resp.:"},
            {"bsnew", "To new"},
            {"appnd", "Append"},
            {"prog", "Progress"},
            {"whole", "Whole"},
            {"Button14", "Save text"},
            {"Button13", "Clear"},
            {"resp", "Response"},
        };
        for (const auto& [control, name] : rows)
            QTest::newRow(control) << control << name;
    }

    void everyControlHasANameForTheScreenReader()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        auto* w = form->findChild<QWidget*>(control);
        QVERIFY(w != nullptr);
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a != nullptr);
        QCOMPARE(a->text(QAccessible::Name), name);
    }

    // What the reader says of a button whose caption turns to "...Stop" follows it.
    void aSteppingButtonIsNamedByItsCaption()
    {
        // An empty script sends nothing, so the Retrieve stays under way and the button keeps its
        // stop caption until the second click.
        connectTo(Script());
        ui->retr->click();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ui->retr);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("...Stop"));
        ui->retr->click();
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Retrieve"));
    }

    void aboutTellsVersionLicenceLibrariesAndSettingsFile()
    {
        trigger("actionAbout");
        // The TLS layer's version is asked off the window's thread first.
        QTRY_COMPARE(dialogs->abouts.size(), std::size_t{1});
        const std::string& text = dialogs->abouts[0];
        const std::string version = programVersion();
        // The version must begin with two numbers joined by a dot; otherwise an empty version
        // would let the search for the program's name pass below.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(qs(version)).hasMatch(), version.c_str());
        for (const std::string& part :
             {"Brackenfold " + version, std::string("MIT"), std::string("Qt: ") + qVersion(),
              std::string("OpenSSL: ") + OpenSSL_version(OPENSSL_VERSION), form->settingsPath()})
            QVERIFY2(text.find(part) != std::string::npos, (part + " missing in:\n" + text).c_str());
    }

    // One protocol at a time; the choice is the session's and outlives a restart.
    void theProtocolItemsAreExclusiveAndRemembered()
    {
        // The three arrays belong together by index: item, session value and settings line for the
        // same protocol.
        const char* names[] = {"actionHttp11", "actionHttp2WhenOffered", "actionHttp2Only"};
        const HttpProtocol values[] = {HttpProtocol::Http11, HttpProtocol::H2WhenOffered, HttpProtocol::H2Only};
        // HTTP/1.1 is the default and is stored by leaving the line out, so null stands for "no
        // such line".
        const char* stored[] = {nullptr, "Protocol=h2\r\n", "Protocol=h2only\r\n"};
        QVERIFY(action("actionHttp11")->isChecked());
        const std::string path = dir->file("Brackenfold.ini");
        // The form starts on index 0, so beginning with 2 makes each round a real change. Ending
        // on 0 shows that the line written by the rounds before is removed again.
        for (int i : {2, 1, 0}) {
            trigger(names[i]);
            for (int j = 0; j < 3; ++j)
                QCOMPARE(action(names[j])->isChecked(), i == j);
            QCOMPARE(form->session().protocol(), values[i]);
            // Reopening closes the form, which writes the settings, and reads them back; the
            // checks that follow look at the new form.
            QVERIFY(reopenForm(true));
            QCOMPARE(form->session().protocol(), values[i]);
            QVERIFY(action(names[i])->isChecked());
            const std::string text = TempDir::read(path);
            if (stored[i] != nullptr)
                QVERIFY2(text.find(stored[i]) != std::string::npos, text.c_str());
            else
                QVERIFY2(text.find("Protocol") == std::string::npos, text.c_str());
        }
    }

    // A stored protocol this program does not know: HTTP/1.1, said once, the
    // line kept until a protocol is chosen.
    void anUnknownStoredProtocolIsKeptAndSaid()
    {
        // The running form must be gone before the file is replaced, since closing it writes the
        // settings and would overwrite the test's own.
        closeForm();
        const std::string path = dir->file("Brackenfold.ini");
        TempDir::write(path, "[Connection]\r\nServer=127.0.0.1\r\nPort=80\r\nProtocol=h3\r\n");
        makeForm();
        QVERIFY(showForm(false, true));
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY2(dialogs->messages[0].find("\"h3\"") != std::string::npos, dialogs->messages[0].c_str());
        QCOMPARE(form->session().protocol(), HttpProtocol::Http11);
        QVERIFY(action("actionHttp11")->isChecked());
        dialogs->clear();
        closeForm();
        // Closing writes the file again, so the unknown value has to be carried along by the form
        // and not just be ignored when it is read.
        QVERIFY(TempDir::read(path).find("Protocol=h3\r\n") != std::string::npos);
        QVERIFY(openForm());
        trigger("actionHttp2Only");
        closeForm();
        QVERIFY2(TempDir::read(path).find("Protocol=h2only\r\n") != std::string::npos, TempDir::read(path).c_str());
    }

    // View → Frames without HTTP/2 says why it lists nothing.
    void theFramesWindowSaysWhenThereAreNoFrames()
    {
        // The window is opened before there is a connection, so the later change of its text shows
        // that it updates itself while it is open.
        trigger("actionFrames");
        auto* window = form->findChild<FramesWindow*>(QStringLiteral("framesWindow"));
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QVERIFY(window->textBox()->isReadOnly());
        QVERIFY(window->textBox()->toPlainText().startsWith(QStringLiteral("Not connected")));
        connectToAnsweringServer();
        QTRY_VERIFY(window->textBox()->toPlainText().startsWith(QStringLiteral("HTTP/1.1 connection")));
        QVERIFY(!form->session().speaksHttp2());
        // A null log is the normal state of an HTTP/1.1 connection; whoever reads it has to allow
        // for that.
        QVERIFY(form->session().frameLog() == nullptr);
    }

    void keyboardShortcutsListsThemAll()
    {
        trigger("actionShortcuts");
        QCOMPARE(dialogs->textsShown.size(), std::size_t{1});
        const std::string& text = dialogs->textsShown[0].text;
        // Only the presence of these names in the text is checked, so a new shortcut has to be
        // added here by hand to be covered.
        for (const char* k : {"Ctrl+Return", "Ctrl+F", "F3", "Ctrl+O", "Ctrl+S", "Ctrl+Q", "Escape", "Ctrl+Plus",
                              "Ctrl+Minus", "Ctrl+0", "Ctrl+H", "Ctrl+L"})
            QVERIFY2(text.find(k) != std::string::npos, k);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it.
BRACKENFOLD_QTEST_MAIN(MenuTest)
#include "menu_test.moc"
