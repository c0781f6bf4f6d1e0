// The one-click exchange (Connect, Content-Length, Prepare, Send, pause,
// Retrieve) in the real window against the loopback server.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/header_table.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "test_data.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Script = LoopbackServer::Script;
using Strings = std::vector<std::string>;

namespace {

// The length of 2 counts the body "ok", so the two bytes after the blank line complete the reply.
const std::string kResponse = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string binary(std::size_t n)
{
    return patternBytes(n, 13, 1);
}

// A settings file whose header table holds these lines (the default
// User-Agent line first, so that start-up adds none).
std::string settingsWithHeader(const std::vector<Hee>& lines)
{
    // Lines counts the User-Agent line too, hence size() + 1: two given records make Lines=3,
    // stored as Line0 to Line2.
    std::string s = "[Header]\r\nLines=" + std::to_string(lines.size() + 1) + "\r\n";
    s += "Line0Include=0\r\nLine0Name=User-Agent\r\nLine0Value=Brackenfold\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Line0 is taken by User-Agent, so lines[0] is written as Line1.
        const std::string n = std::to_string(i + 1);
        s += "Line" + n + "Include=" + std::to_string(lines[i].Include) + "\r\n";
        s += "Line" + n + "Name=" + lines[i].Name + "\r\n";
        s += "Line" + n + "Value=" + lines[i].Value + "\r\n";
    }
    return s;
}

} // namespace

class CpsrTest : public FormTestBase {
    Q_OBJECT

    void aimAt(const QString& host, int port)
    {
        ui->server->setEditText(host);
        ui->port->setValue(port);
    }

    // The server is made first because its port is needed for the port box. It answers only once
    // it has seen the end of a header, so a connection that gets no complete request gets no
    // reply.
    void aimAtServer()
    {
        server = std::make_unique<LoopbackServer>(Script().waitForHeaderEnd().send(kResponse));
        aimAt(QStringLiteral("127.0.0.1"), server->port());
    }

    // The records named Content-Length.
    std::vector<Hee> contentLengthLines()
    {
        // Returns copies in table order. Callers check the size as well as the value, so both a
        // missing line and a duplicate show up.
        std::vector<Hee> found;
        for (const Hee& h : form->headerTable().lines())
            if (h.Name == "Content-Length")
                found.push_back(h);
        return found;
    }

    // The chain went through: its Retrieve shows the server's answer.
    void expectAnswerShown()
    {
        // receiving() is also false before a Retrieve has begun, so this wait alone proves
        // nothing; the comparison of the response text does.
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().receiving(), 10000);
        QCOMPARE(ui->resp->text(), kResponse);
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        QVERIFY(dialogs->messages.empty());
    }

    // Nothing reached the server: a request sent now is the first thing it gets.
    void expectNothingSent()
    {
        // With Use ticked, a content file would follow the request, so it is unticked to make the
        // three bytes of END all that goes out.
        ui->use->setChecked(false);
        ui->rq->setText("END");
        clickSend();
        QVERIFY(server->waitReceived(0, 3));
        // Anything the chain had sent on this connection would stand in front of END and break the
        // equality.
        QCOMPARE(server->received(0), "END"s);
    }

private slots:
    // The window is not opened here: some tests must first write Brackenfold.ini, which is read at
    // start-up, and one passes a settings path of its own. Each test therefore calls openForm()
    // itself.
    void init()
    {
        dir = std::make_unique<TempDir>();
        dialogs = std::make_unique<ScriptedDialogs>();
    }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void typedContent()
    {
        QVERIFY(openForm());
        aimAtServer();
        ui->ucf->setChecked(false);
        ui->cont->setText("abc");
        ui->use->setChecked(true);
        // A failure shown before (a Send without a connection) does not hold
        // the chain back.
        clickSend();
        QCOMPARE(notices.size(), std::size_t{1});
        QVERIFY(notices[0].error);
        // Drops what the failed Send left in the dialogs, since expectAnswerShown() demands that
        // no message is there.
        dialogs->clear();
        clickCpsr();
        const std::vector<Hee> cl = contentLengthLines();
        QCOMPARE(cl.size(), std::size_t{1});
        QCOMPARE(cl[0].Value, "3"s);
        QCOMPARE(cl[0].Include, 1);
        const std::string request = ui->rq->text();
        QVERIFY(request.find("Content-Length: 3\r\n") != std::string::npos);
        // Typed content becomes part of the request text after the blank line, so request.size()
        // below already covers the body.
        QVERIFY(request.ends_with("\r\n\r\nabc"));
        QVERIFY(server->waitReceived(0, request.size()));
        QCOMPARE(server->received(0), request);
        expectAnswerShown();
        QVERIFY(ui->use->isChecked());
    }

    void contentFile()
    {
        QVERIFY(openForm());
        aimAtServer();
        const std::string file = binary(500);
        TempDir::write(dir->file("body.bin"), file);
        ui->contentfile->setText(qs(dir->file("body.bin")));
        ui->ucf->setChecked(true);
        ui->use->setChecked(true);
        clickCpsr();
        const std::vector<Hee> cl = contentLengthLines();
        QCOMPARE(cl.size(), std::size_t{1});
        QCOMPARE(cl[0].Value, "500"s);
        QCOMPARE(cl[0].Include, 1);
        const std::string request = ui->rq->text();
        // Unlike typed content, a file's bytes do not appear in the request box: the text stops at
        // the blank line and Send adds the 500 bytes after it.
        QVERIFY(request.ends_with("Content-Length: 500\r\n\r\n"));
        // Waits for header and file together; comparing after the header alone could catch the
        // body half received.
        QVERIFY(server->waitReceived(0, request.size() + file.size()));
        QCOMPARE(server->received(0), request + file);
        expectAnswerShown();
    }

    void typedContentNotInUse()
    {
        // Must be on disk before openForm(). The line starts with Include=1, so the 0 found after
        // the chain shows that the chain cleared it.
        TempDir::write(dir->file("Brackenfold.ini"), settingsWithHeader({{"Content-Length", "77", 1}}));
        QVERIFY(openForm());
        aimAtServer();
        ui->ucf->setChecked(false);
        ui->cont->setText("abc");
        ui->use->setChecked(false);
        clickCpsr();
        const std::vector<Hee> cl = contentLengthLines();
        QCOMPARE(cl.size(), std::size_t{1});
        QCOMPARE(cl[0].Value, "77"s); // the old value stays
        QCOMPARE(cl[0].Include, 0);
        QVERIFY(!ui->use->isChecked());
        const std::string request = ui->rq->text();
        QVERIFY(request.ends_with("\r\n\r\n"));
        QVERIFY(request.find("abc") == std::string::npos);
        QVERIFY(server->waitReceived(0, request.size()));
        QCOMPARE(server->received(0), request);
        expectAnswerShown();
    }

    void emptyContentUnticksUse()
    {
        QVERIFY(openForm());
        aimAtServer();
        ui->ucf->setChecked(false);
        ui->cont->setText("");
        ui->use->setChecked(true);
        clickCpsr();
        QVERIFY(!ui->use->isChecked());
        QVERIFY(contentLengthLines().empty()); // excluded, so none is added
        expectAnswerShown();
        // No waitReceived() is needed: the server answers only after the header's end, and with no
        // content the request finishes there.
        QCOMPARE(server->received(0), ui->rq->text());
    }

    void failedConnectEndsTheChain_data()
    {
        QTest::addColumn<bool>("resolvable");
        QTest::addColumn<QString>("message");
        QTest::newRow("server not found") << false << QStringLiteral("Server not found!");
        QTest::newRow("nobody listens") << true << QStringLiteral("Could not connect!");
    }

    void failedConnectEndsTheChain()
    {
        QFETCH(bool, resolvable);
        QFETCH(QString, message);
        QVERIFY(openForm());
        // An unused loopback port resolves but refuses the connection. The other name has empty
        // labels between its dots, so it is no valid host name and the look-up fails.
        if (resolvable)
            aimAt(QStringLiteral("127.0.0.1"), unusedLoopbackPort());
        else
            aimAt(QStringLiteral("no..such..host"), 80);
        ui->ucf->setChecked(false);
        ui->cont->setText("abc");
        ui->use->setChecked(true);
        ui->rq->setText("typed by hand");
        // Taken before the click, so that an equal count afterwards shows the chain never got as
        // far as its Content-Length step.
        const int headerCount = form->headerTable().count();
        clickCpsr();
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QCOMPARE(form->headerTable().count(), headerCount);
        QVERIFY(contentLengthLines().empty());
        QCOMPARE(ui->rq->text(), "typed by hand"s);
        QVERIFY(ui->use->isChecked());
        QVERIFY(!form->session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
    }

    void refusedSendEndsTheChainBeforeRetrieve()
    {
        QVERIFY(openForm());
        aimAtServer();
        ui->ucf->setChecked(false);
        // 41000 bytes exceed the limit of 40960 even before the header is added, so Connect and
        // Prepare go through and Send is the step that refuses.
        ui->cont->setText(std::string(41000, 'x'));
        ui->use->setChecked(true);
        clickCpsr();
        QCOMPARE(dialogs->messages, Strings{"Cannot send more than 40KB!"});
        QVERIFY(!form->session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        expectNothingSent();
    }

    // A full header table refuses the Content-Length line: the chain stops
    // before Prepare, so no content goes out without its length.
    void fullHeaderTableEndsTheChain()
    {
        // The loop makes kHeaderCapacity - 1 records and settingsWithHeader() adds User-Agent,
        // which fills the table exactly. With a capacity of 10, for example, that is nine X-Line
        // records and one more.
        std::vector<Hee> lines;
        for (int i = 1; i < kHeaderCapacity; ++i)
            lines.push_back({"X-Line-" + std::to_string(i), "v", 1});
        TempDir::write(dir->file("Brackenfold.ini"), settingsWithHeader(lines));
        QVERIFY(openForm());
        QCOMPARE(form->headerTable().count(), kHeaderCapacity);
        aimAtServer();
        ui->ucf->setChecked(false);
        ui->cont->setText("abc");
        ui->use->setChecked(true);
        ui->rq->setText("typed by hand");
        clickCpsr();
        QCOMPARE(dialogs->messages, Strings{kHeaderFullMessage});
        QCOMPARE(ui->rq->text(), "typed by hand"s);
        QVERIFY(!form->session().receiving());
        QVERIFY(server->waitConnections(1)); // Connect had run
        expectNothingSent();
    }

    void settingsThatCannotBeWrittenEndTheChain()
    {
        TempDir::write(dir->file("plain"), "a file");
        // A path below a regular file cannot be created, so writing the settings fails whatever
        // the user's rights are.
        QVERIFY(openForm(false, dir->file("plain") + "/"));
        aimAtServer();
        ui->cont->setText("abc");
        ui->use->setChecked(true);
        ui->rq->setText("typed by hand");
        const int headerCount = form->headerTable().count();
        clickCpsr();
        QCOMPARE(dialogs->errors.size(), std::size_t{1});
        QVERIFY(dialogs->messages.empty());
        // No socket was opened: the settings are written before Connect, and their failure stops
        // the chain there.
        QCOMPARE(form->session().connection().fd(), -1);
        QCOMPARE(form->headerTable().count(), headerCount);
        QCOMPARE(ui->rq->text(), "typed by hand"s);
        QVERIFY(!form->session().receiving());
    }

    // Send ignores its click while the Whole loop runs; no error is marked,
    // so the chain goes on to Retrieve.
    void sendIgnoredByTheWholeLoopStillRetrieves()
    {
        QVERIFY(openForm());
        startPausedLoop();
        aimAtServer();
        ui->cont->setText("");
        clickCpsr();
        // The receive is still open because Send was skipped: without a request the server never
        // replies, so only Stop ends it.
        QVERIFY(form->session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("...Stop"));
        QVERIFY(dialogs->messages.empty());
        QVERIFY(notices.empty());
        // The chain's Retrieve ended the loop.
        QCOMPARE(form->session().wholeMode(), 0);
        QTRY_VERIFY(!form->session().loopRunning());
        ui->retr->click(); // Stop
        expectNothingSent();
    }

    void clickWhileReceivingDoesNothing()
    {
        QVERIFY(openForm());
        aimAtServer();
        clickConnect();
        QVERIFY(server->waitConnections(1));
        const int sock = form->session().connection().fd();
        // Nothing has been sent, so no answer can come and the receive stays open throughout the
        // checks below.
        ui->retr->click();
        QVERIFY(form->session().receiving());
        ui->rq->setText("typed by hand");
        ui->cont->setText("abc");
        ui->use->setChecked(true);
        // Cleared so that the later check covers only what the C-P-S-R click itself reports.
        notices.clear();
        ui->Button12->click();
        QVERIFY(!form->session().chainRunning()); // it did not start
        QVERIFY(!form->session().connecting());
        QVERIFY(notices.empty());
        QCOMPARE(ui->rq->text(), "typed by hand"s);
        QVERIFY(contentLengthLines().empty());
        // The same descriptor shows that the click did not reconnect.
        QCOMPARE(form->session().connection().fd(), sock);
        QVERIFY(dialogs->messages.empty());
        ui->retr->click();
        expectNothingSent();
    }
};

// The test class is declared with Q_OBJECT in a source file, so its moc output has to be included
// after the class; without it the meta-object code would be undefined.
BRACKENFOLD_QTEST_MAIN(CpsrTest)
#include "cpsr_test.moc"
