// Connect and Send in the real window against the loopback server: what goes
// on the wire, and every way they fail.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "test_data.h"
#include "transfer/connection.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Script = LoopbackServer::Script;
using Strings = std::vector<std::string>;

namespace {

// Shown for a Send without a socket, on an unconnected socket and after a reset alike. The tests
// compare the whole text, so the CR LF inside it counts.
const std::string kSendFailed = "Socket error!\r\n(Possibly not connected.)";

// A request text of exactly n bytes with CR LF breaks only.
std::string requestOfSize(std::size_t n)
{
    // Lines of 100 bytes are added until n is reached, then the surplus is cut: 40960 takes 410
    // lines, 41000 bytes, cut back to 40960.
    std::string s;
    while (s.size() < n)
        s += std::string(98, 'a') + "\r\n";
    s.resize(n);
    // A cut between CR and LF, as for n = 99, would leave a lone CR at the end; it becomes an 'a'
    // so that the length stays n and no half line break is left.
    if (!s.empty() && s.back() == '\r')
        s.back() = 'a';
    return s;
}

std::string binary(std::size_t n)
{
    return patternBytes(n, 31, 7);
}

} // namespace

// Each test drives the widgets as a user would, then judges three things: the messages in dialogs,
// the failure mark in notices, and the bytes the loopback server received. Connections are
// numbered from 0 in the order they were made, and that number picks the one to examine.
class TransferSendTest : public FormTestBase {
    Q_OBJECT

    // The last message shown was marked as a failure.
    bool errorMarked() const { return !notices.empty() && notices.back().error; }
    // The descriptor is -1 while no socket exists. A value of 0 or more does not prove a
    // connection, because a failed connect leaves its socket in place.
    int sock() { return form->session().connection().fd(); }

    // Checks nothing about the outcome, so the tests of failing connects can use it as well.
    void connectTo(const QString& host, int port)
    {
        ui->server->setEditText(host);
        ui->port->setValue(port);
        clickConnect();
    }

    void connectToServer(Script script = Script())
    {
        // Only the first call makes a server. A later call connects to the same one again and its
        // script argument goes unused, which is how a test gets connection 1.
        if (!server)
            server = std::make_unique<LoopbackServer>(std::move(script));
        connectTo(QStringLiteral("127.0.0.1"), server->port());
        // A failing QVERIFY returns from this helper only; the test is marked as failed, but its
        // own code goes on after the call.
        QVERIFY(dialogs->messages.empty());
        QVERIFY(sock() >= 0);
    }

    void sendText(const std::string& text)
    {
        // With Use unticked no content file joins the text, whatever the test ticked before, so
        // exactly the given bytes go out.
        ui->use->setChecked(false);
        ui->rq->setText(text);
        clickSend();
    }

    // After the Send under test, one more Send of a marker: the bytes that the
    // connection received before the marker are exactly what that Send put out.
    std::string wireBefore(std::size_t connection, std::size_t expected)
    {
        // This overwrites the request box and unticks Use, so anything a test wants to check in
        // those widgets must be checked before.
        sendText("END");
        // The three extra bytes are the marker's: for a text of 40960 bytes the wait is for 40963.
        // QVERIFY cannot be used in a function that returns a value, so a failure comes back as a
        // text that no expected bytes equal.
        if (!server->waitReceived(connection, expected + 3))
            return "(nothing arrived)";
        const std::string got = server->received(connection);
        // The length is tested first because got.size() - 3 is unsigned and would wrap around for
        // fewer than three bytes.
        if (got.size() < 3 || got.substr(got.size() - 3) != "END")
            return "(marker missing)";
        return got.substr(0, got.size() - 3);
    }

private slots:
    void init()
    {
        // A new folder and new dialogs for every test and every data row, made before the form
        // opens, so no message or settings file is carried over from an earlier row.
        dir = std::make_unique<TempDir>();
        dialogs = std::make_unique<ScriptedDialogs>();
        QVERIFY(openForm());
    }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void wireBytes_data()
    {
        // The limit is 40960 bytes for text and file together: 40000 + 960 just fits and 40000 +
        // 961 is refused. fileGoes matters only in rows without a message, since a refused Send
        // must put out nothing at all.
        QTest::addColumn<int>("textSize");
        QTest::addColumn<int>("fileSize"); // -1: no file chosen, -2: a name that names no file
        QTest::addColumn<bool>("use");
        QTest::addColumn<bool>("useFile");
        QTest::addColumn<bool>("fileGoes");
        QTest::addColumn<QString>("message"); // empty: the Send goes out
        const QString tooLarge = QStringLiteral("Cannot send more than 40KB!");
        QTest::newRow("empty request box") << 0 << -1 << false << false << false << QString();
        QTest::newRow("request text") << 40 << -1 << false << false << false << QString();
        QTest::newRow("text of 40960 bytes") << 40960 << -1 << false << false << false << QString();
        QTest::newRow("text of 40961 bytes") << 40961 << -1 << false << false << false << tooLarge;
        QTest::newRow("40000 + file of 960") << 40000 << 960 << true << true << true << QString();
        QTest::newRow("40000 + file of 961") << 40000 << 961 << true << true << true << tooLarge;
        QTest::newRow("file of 40960 alone") << 0 << 40960 << true << true << true << QString();
        QTest::newRow("binary file") << 60 << 256 << true << true << true << QString();
        QTest::newRow("file, Use unticked") << 60 << 500 << false << true << false << QString();
        QTest::newRow("file, file unticked") << 60 << 500 << true << false << false << QString();
        // The name is put in the box but no file is written. The Send is not refused for it: the
        // text goes out alone.
        QTest::newRow("file name names no file") << 60 << -2 << true << true << false << QString();
        // An empty file adds no bytes, so the expected wire content is the text alone.
        QTest::newRow("empty file") << 60 << 0 << true << true << false << QString();
        // Text and file would each fit alone; only their sum of 80000 is over the limit. Neither
        // may go out in part.
        QTest::newRow("refused: nothing of a big file") << 40000 << 40000 << true << true << true << tooLarge;
    }

    void wireBytes()
    {
        QFETCH(int, textSize);
        QFETCH(int, fileSize);
        QFETCH(bool, use);
        QFETCH(bool, useFile);
        QFETCH(bool, fileGoes);
        QFETCH(QString, message);
        connectToServer();
        const std::string text = requestOfSize(static_cast<std::size_t>(textSize));
        std::string file;
        // For -1 the file box is left alone. For -2 it gets a path at which nothing was written.
        if (fileSize != -1) {
            const std::string path = dir->file("content.bin");
            if (fileSize >= 0) {
                file = binary(static_cast<std::size_t>(fileSize));
                TempDir::write(path, file);
            }
            ui->contentfile->setText(qs(path));
        }
        ui->rq->setText(text);
        ui->use->setChecked(use);
        ui->ucf->setChecked(useFile);
        // The box must give back as many bytes as it was given; if it changed the line breaks, the
        // sizes at the edge of the limit would no longer be the ones the row names.
        QCOMPARE(ui->rq->text().size(), text.size());
        clickSend();
        if (message.isEmpty()) {
            QVERIFY(dialogs->messages.empty());
            const std::string expected = fileGoes ? text + file : text;
            QCOMPARE(wireBefore(0, expected.size()), expected);
        } else {
            QCOMPARE(dialogs->messages, Strings{bytes(message)});
            QVERIFY(errorMarked());
            // Only the marker may have arrived. A Send that put out the text before finding the
            // total too large would show here.
            QCOMPARE(wireBefore(0, 0), ""s);
        }
        // The size label was counted first.
        QVERIFY(ui->size->text().startsWith(QStringLiteral("Size: ")));
    }

    void aContentFileOfTwoGibibytesIsRefused()
    {
        connectToServer();
        const std::string path = dir->file("huge.bin");
        // resize_file needs an existing file, so an empty one is written first.
        TempDir::write(path, "");
        // 2^31 is one more than a signed 32-bit integer can hold. A size squeezed into one would
        // turn negative and slip under the limit.
        std::filesystem::resize_file(path, std::uintmax_t{1} << 31); // sparse: takes no room
        ui->contentfile->setText(qs(path));
        ui->rq->setText("POST / HTTP/1.0\r\n\r\n");
        ui->use->setChecked(true);
        ui->ucf->setChecked(true);
        clickSend();
        QCOMPARE(dialogs->messages, Strings{"Cannot send more than 40KB!"});
        QCOMPARE(wireBefore(0, 0), ""s);
    }

    void aContentFileThatCannotBeOpened()
    {
        connectToServer();
        const std::string path = dir->file("locked.bin");
        TempDir::write(path, "secret");
        QCOMPARE(::chmod(path.c_str(), 0), 0);
        // A privileged user can open the file in spite of mode 0, and then the failure under test
        // cannot be produced.
        const int probe = ::open(path.c_str(), O_RDONLY);
        if (probe >= 0) {
            ::close(probe);
            QSKIP("file permissions do not stop this user; the send buffer's unit tests cover the case");
        }
        ui->contentfile->setText(qs(path));
        ui->rq->setText("POST / HTTP/1.0\r\n\r\n");
        ui->use->setChecked(true);
        ui->ucf->setChecked(true);
        clickSend();
        // Unlike a name that names no file, a file that exists but cannot be read stops the whole
        // Send: the text does not go out without it.
        QCOMPARE(dialogs->messages, Strings{"The content file could not be opened!"});
        QCOMPARE(wireBefore(0, 0), ""s);
    }

    void sendWithoutConnect()
    {
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        clickSend();
        QCOMPARE(dialogs->messages, Strings{kSendFailed});
        QVERIFY(errorMarked());
    }

    void connectWhereNobodyListens()
    {
        connectTo(QStringLiteral("127.0.0.1"), unusedLoopbackPort());
        QCOMPARE(dialogs->messages, Strings{"Could not connect!"});
        QVERIFY(errorMarked());
        QVERIFY(sock() >= 0); // the unconnected socket stays
        // Messages pile up in the list, so the connect's own is dropped before the Send is judged.
        dialogs->clear();
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        clickSend();
        QCOMPARE(dialogs->messages, Strings{kSendFailed});
    }

    void serverNotFoundKeepsTheConnection()
    {
        connectToServer();
        // Socket and address are noted before the failing connect, to show that a failed look-up
        // neither closes nor replaces the open connection.
        const int before = sock();
        const std::string address = form->session().connection().address();
        // The doubled dots make empty labels, which a host name cannot have, so the look-up fails.
        connectTo(QStringLiteral("no..such..host"), 80);
        QCOMPARE(dialogs->messages, Strings{"Server not found!"});
        QVERIFY(errorMarked());
        QCOMPARE(sock(), before);
        QCOMPARE(form->session().connection().address(), address);
        QVERIFY(form->session().connection().connected());
        // The name heads the history and the settings were written first.
        QCOMPARE(ui->server->itemText(0), QStringLiteral("no..such..host"));
        QVERIFY(TempDir::read(dir->file("Brackenfold.ini")).find("no..such..host") != std::string::npos);
        // The earlier connection still carries a request.
        dialogs->clear();
        QCOMPARE(wireBefore(0, 0), ""s);
        QVERIFY(dialogs->messages.empty());
    }

    void aSecondConnectClosesTheFirst()
    {
        connectToServer();
        // The server exists by now, so this is a second connection to the same port.
        connectToServer();
        QVERIFY(server->waitConnections(2));
        QVERIFY(server->waitPeerClosed(0));
        QVERIFY(!server->peerClosed(1));
        // The marker must arrive on connection 1, and connection 0 must not have received a byte.
        QCOMPARE(wireBefore(1, 0), ""s);
        QCOMPARE(server->received(0), ""s);
    }

    void portUsesItsLow16Bits()
    {
        server = std::make_unique<LoopbackServer>();
        // With port 40000, for example, the box holds 105536, whose low 16 bits are 40000 again.
        // The address checked below shows the reduced number.
        connectTo(QStringLiteral("127.0.0.1"), 65536 + server->port());
        QVERIFY(dialogs->messages.empty());
        QVERIFY(server->waitConnections(1));
        QCOMPARE(form->session().connection().address(), "127.0.0.1:" + std::to_string(server->port()));
    }

    void connectStopsWhenTheSettingsCannotBeWritten()
    {
        // A folder below a plain file cannot exist, whoever runs the test.
        form.reset();
        TempDir::write(dir->file("plain"), "a file");
        // The form is opened again with a settings folder that cannot be made. Connect updates the
        // history, writes the settings and only then looks up the server, so the failed write must
        // leave the first step done and the last one not begun.
        QVERIFY(openForm(false, dir->file("plain") + "/"));
        server = std::make_unique<LoopbackServer>();
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(server->port());
        clickConnect();
        QCOMPARE(dialogs->errors.size(), std::size_t{1});
        QVERIFY(dialogs->errors[0].starts_with("Unable to write to "));
        QVERIFY(dialogs->messages.empty());
        QVERIFY(notices.empty()); // the error box only: nothing marked
        QCOMPARE(sock(), -1);
        QVERIFY(!form->session().connecting());                         // no look-up was started
        QCOMPARE(ui->server->itemText(0), QStringLiteral("127.0.0.1")); // the history came first
    }

    // The server resets the connection before the request goes out.
    void peerResetBeforeSend()
    {
        connectToServer(Script().reset());
        QVERIFY(server->waitScriptDone(0));
        pollfd p{sock(), POLLIN, 0};
        // The finished script says only that the server has sent its reset. poll waits up to 10
        // seconds for this end to notice it; without that the Send could still succeed.
        QCOMPARE(::poll(&p, 1, 10000), 1); // the reset has reached the socket
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        clickSend();
        QCOMPARE(dialogs->messages, Strings{kSendFailed});
    }

    // The server closes its side before the request goes out: the request
    // still leaves, and Retrieve finds the end of the stream.
    void peerClosedBeforeSend()
    {
        connectToServer(Script().close());
        QVERIFY(server->waitScriptDone(0));
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        clickSend();
        QVERIFY(dialogs->messages.empty());
        // The request is 18 bytes long. TCP still takes data for a peer that has ended its own
        // sending direction, so no error is shown.
        QVERIFY(server->waitReceived(0, 18));
        ui->retr->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().receiving(), 10000);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 0B"));
        QVERIFY(dialogs->messages.empty());
    }

    void sendDoesNothingWhileTheWholeLoopRuns()
    {
        // The loop in its long pause between two chunks; the server sends
        // without waiting for a request, so the wire carries nothing yet.
        const std::string first = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(10, 'a');
        // The second chunk is held until release(0), so the first Retrieve gets the head and 10
        // bytes of the body and nothing more.
        connectToServer(Script().send(first).waitRelease().send(std::string(20, 'b')));
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        server->release(0);
        QVERIFY(server->waitDelivered(0, first.size() + 20));
        // The answers are laid ready before the click that makes the form ask for them.
        dialogs->answerPrompt("60000");
        dialogs->answerSave(dir->file("whole.bin"));
        ui->whole->click();
        // Of the 100 bytes announced, 10 + 20 have come, which leaves 70. With neither a receive
        // nor a write under way, the loop is in its pause.
        QTRY_VERIFY(form->session().loopRunning() && form->session().bytesToAppend() == 70 &&
                    !form->session().receiving() && !form->session().writing());

        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        // A Send that got going would replace this with a text beginning "Size: ", so the
        // unchanged label shows that it stopped before counting.
        ui->size->setText(QStringLiteral("untouched"));
        clickSend();
        QVERIFY(form->session().loopRunning());
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(ui->size->text(), QStringLiteral("untouched"));
        // Retrieve ends the loop; its receive is stopped at once.
        ui->retr->click();
        QTRY_VERIFY(!form->session().loopRunning());
        ui->retr->click();
        QVERIFY(!form->session().receiving());
        // The loop has ended, so the marker's Send works again, and nothing of the ignored Send
        // may come before it.
        QCOMPARE(wireBefore(0, 0), ""s);
    }
};

BRACKENFOLD_QTEST_MAIN(TransferSendTest)
#include "transfer_send_test.moc"
