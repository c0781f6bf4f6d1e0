/*
 * Runs the window's connect, send, retrieve and save steps over TLS, and checks what the user is
 * told when the handshake or the certificate check fails. Each test scripts a TlsTestServer,
 * points the window at it with aimAt and then clicks through the exchange. Connect comes first,
 * since the handshake and any question about the certificate belong to it; sending and retrieving
 * follow only on an accepted connection. The server is kept in a member so that cleanup can take
 * it down after the window, even when a check has ended the test early.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <string>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "tls_test_certs.h"
#include "tls_test_server.h"
#include "ui/memo.h"

namespace {

using Strings = std::vector<std::string>;
using Kind = TlsTestCerts::Kind;
using Script = TlsTestServer::Script;

// Typed into the request box and also compared with what the server decrypts, so it must stay the
// same in both places. Its blank line is what waitForHeaderEnd waits for.
const std::string kRequest = "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Repeatable test data: byte 7, for example, is (917 + 1) & 0xFF = 150. With i * 131 alone the
// bytes would repeat every 256; adding i / 7 stretches the cycle to 896, so fewer misplaced blocks
// could pass as equal.
std::string pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

} // namespace

// The real window speaking TLS to a loopback server whose certificates were
// made for this run and are trusted through SSL_CERT_FILE.
class TlsExchangeTest : public FormTestBase {
    Q_OBJECT

    std::unique_ptr<TlsTestServer> tlsServer;

    // Only fills in the window's fields; the connection is made by the clickConnect that follows
    // in each test.
    void aimAt(TlsTestServer& s)
    {
        ui->server->setEditText(QString::fromStdString(s.address()));
        ui->tls->setChecked(true);
        ui->port->setValue(s.port());
        ui->method->setText(QStringLiteral("GET"));
        ui->rq->setText(kRequest);
    }

private slots:
    // Qt Test calls this once, ahead of the first init, so the shared certificates are asked for
    // before a window is opened.
    void initTestCase() { TlsTestCerts::shared(); }
    void init() { QVERIFY(openForm()); }
    void cleanup()
    {
        form.reset(); // the window before the server, so nothing waits on it
        tlsServer.reset();
        BRACKENFOLD_CLOSE_ALL();
    }

    void connectSendAndRetrieveByteForByte()
    {
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        tlsServer = std::make_unique<TlsTestServer>(Script().waitForHeaderEnd().send(response));
        aimAt(*tlsServer);
        clickConnect();
        QVERIFY(dialogs->messages.empty());
        QVERIFY(tlsServer->waitHandshake(0));
        // The prefix fits TLSv1.2 as well as TLSv1.3, so the test does not depend on which one is
        // negotiated.
        QVERIFY(ui->tls->toolTip().contains(QStringLiteral("TLSv1.")));
        clickSend();
        // The wait is needed because the server reads on its own time; comparing straight after
        // the click could see half a request.
        QVERIFY(tlsServer->waitReceived(0, kRequest.size()));
        QCOMPARE(tlsServer->received(0), kRequest);
        QVERIFY(tlsServer->waitDelivered(0, response.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), response);
        QVERIFY(ui->rcved->toolTip().contains(QStringLiteral("TLS handshake: ")));
        QVERIFY(tlsServer->serverName(0) == std::nullopt); // no SNI for an address
    }

    void wholeLoopSavesABodyOverTls_data()
    {
        QTest::addColumn<bool>("closeDelimited");
        QTest::newRow("content-length") << false;
        QTest::newRow("until the server closes, without close_notify") << true;
    }

    void wholeLoopSavesABodyOverTls()
    {
        QFETCH(bool, closeDelimited);
        const std::string data = pattern(3'000'000 + 17);
        const std::string head = closeDelimited
                                     ? "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n"
                                     : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n";
        // The first Retrieve gets the head and 1000 body bytes; the other 2999017 are held until
        // release().
        const std::string first = head + data.substr(0, 1000);
        Script script = Script().waitForHeaderEnd().send(first).waitRelease().sendChunks(data.substr(1000), 40000);
        // The TCP connection ends without the TLS closing alert. For a body that runs until the
        // close, the test expects this to count as a normal end, with the size in the message.
        if (closeDelimited)
            script.closeWithoutNotify();
        tlsServer = std::make_unique<TlsTestServer>(std::move(script));
        aimAt(*tlsServer);
        clickConnect();
        clickSend();
        QVERIFY(tlsServer->waitDelivered(0, first.size()));
        retrieve();
        // Released before the Whole loop is started, so the rest may already be waiting when the
        // loop makes its first receive.
        tlsServer->release(0);
        const std::string path = dir->file("body.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), 120000);
        const std::string done =
            closeDelimited ? "Done. The file holds " + std::to_string(data.size()) + " bytes." : std::string("Done.");
        QCOMPARE(dialogs->messages, Strings{done});
        QVERIFY(TempDir::read(path) == data);
    }

    void aCertificateThatFailsTheCheckIsAskedAbout_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("reason");
        const auto rows = {std::pair{Kind::NameMismatch, "mismatch"}, std::pair{Kind::SelfSigned, "self-signed"},
                           std::pair{Kind::Expired, "expired"}};
        // Three kinds with two answers each give six rows, named like "expired, no". The kind
        // travels as an int and is cast back in the test; the reason is a word the question must
        // contain.
        for (const auto& [kind, reason] : rows) {
            for (bool yes : {false, true}) {
                const std::string name = std::string(reason) + (yes ? ", yes" : ", no");
                QTest::newRow(name.c_str()) << static_cast<int>(kind) << yes << QString::fromLatin1(reason);
            }
        }
    }

    void aCertificateThatFailsTheCheckIsAskedAbout()
    {
        QFETCH(int, kind);
        QFETCH(bool, yes);
        QFETCH(QString, reason);
        TlsTestServer::Options options;
        options.certificate = static_cast<Kind>(kind);
        const std::string response = "HTTP/1.1 204 No Content\r\n\r\n";
        tlsServer = std::make_unique<TlsTestServer>(Script().waitForHeaderEnd().send(response), options);
        aimAt(*tlsServer);
        // Set before the click, because the question comes up while Connect is still running.
        dialogs->answerAsk(yes);
        clickConnect();
        QCOMPARE(dialogs->questions.size(), std::size_t{1});
        const std::string& q = dialogs->questions.front();
        // rfind with position 0 looks only at the start of the text, so this is a test for a
        // prefix.
        QVERIFY2(q.rfind("The server's certificate could not be verified: ", 0) == 0, q.c_str());
        QVERIFY2(q.find(reason.toStdString()) != std::string::npos, q.c_str());
        QVERIFY2(q.find("\r\nSubject: ") != std::string::npos && q.find("\r\nIssuer: ") != std::string::npos &&
                     q.find("\r\nValid until: ") != std::string::npos,
                 q.c_str());
        // The ending is 17 characters long, CR LF included. The size check comes first because the
        // subtraction would wrap around on a shorter text.
        QVERIFY(q.size() > 17 && q.compare(q.size() - 17, 17, "\r\nConnect anyway?") == 0);
        // Neither answer brings up a message: a refusal is the user's choice and is not reported
        // as an error.
        QVERIFY(dialogs->messages.empty());
        // After a no, the session must hold no socket and the server must see the connection
        // closed; there is nothing left to send on.
        if (!yes) {
            QCOMPARE(form->session().connection().fd(), -1);
            QVERIFY(ui->konekt->toolTip().isEmpty());
            QVERIFY(tlsServer->waitPeerClosed(0));
            return;
        }
        // After a yes, the tool tip records that the certificate was accepted, and the exchange
        // goes on as with a verified one.
        QVERIFY(ui->tls->toolTip().contains(QStringLiteral("accepted")));
        clickSend();
        QVERIFY(tlsServer->waitReceived(0, kRequest.size()));
        QVERIFY(tlsServer->waitDelivered(0, response.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), response);
    }

    void aPlainServerFailsTheHandshake()
    {
        Script script;
        // The server answers in clear text where the window expects its part of the handshake.
        script.plain().send("HTTP/1.1 400 Bad Request\r\n\r\n").close();
        tlsServer = std::make_unique<TlsTestServer>(std::move(script));
        aimAt(*tlsServer);
        clickConnect();
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        const std::string& m = dialogs->messages.front();
        // Only the start and the final full stop are fixed; the reason between them is left open.
        // The prefix test also ensures that back() is not called on an empty text.
        QVERIFY2(m.rfind("TLS handshake failed: ", 0) == 0 && m.back() == '.', m.c_str());
        QCOMPARE(notices.size(), std::size_t{1});
        QVERIFY(notices[0].error);
        // A failed handshake must not leave a half-open connection in the session.
        QCOMPARE(form->session().connection().fd(), -1);
    }
};

BRACKENFOLD_QTEST_MAIN(TlsExchangeTest)
#include "tls_exchange_test.moc"
