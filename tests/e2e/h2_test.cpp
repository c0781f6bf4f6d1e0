#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <string>

#include "exchange/exchange_session.h"
#include "form_test_base.h"
#include "protocol/protocol_messages.h"
#include "qt_test_main.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tls_test_certs.h"
#include "tls_test_server.h"
#include "ui/memo.h"

namespace {

using Strings = std::vector<std::string>;
namespace msg = protocol_messages;

// Printable lines of this many bytes (CR LF line ends), so that the response
// box shows them as they are and the request box keeps them.
std::string textBody(std::size_t size, int seed)
{
    std::string s(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('!' + (i * 7 + static_cast<std::size_t>(seed) * 13 + i / 91) % 90);
    for (std::size_t i = 78; i + 1 < size; i += 80) {
        s[i] = '\r';
        s[i + 1] = '\n';
    }
    return s;
}

// Any bytes, for a body that goes only to a file.
std::string noise(std::size_t size)
{
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

// The messages shown, one a line, for a failure's report.
std::string lines(const Strings& messages)
{
    std::string all;
    for (const std::string& m : messages)
        all += m + "\n";
    return all;
}

QByteArray sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex();
}

std::string get(const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

enum class Server { NghttpdTls, NghttpdPlain, NginxTls };

// The scripted HTTP/2 server (tests/support/h2_test_server.py) on the system's
// python3 with the h2 module; it prints its port first.
class PythonH2Server {
public:
    static QString python()
    {
        for (const QString& candidate :
             {QStringLiteral("/usr/bin/python3"), serverProgram(QStringLiteral("python3"))}) {
            if (candidate.isEmpty())
                continue;
            QProcess check;
            check.start(candidate, {QStringLiteral("-c"), QStringLiteral("import h2.connection")});
            if (check.waitForFinished(20000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
                return candidate;
        }
        return {};
    }

    // window: the INITIAL_WINDOW_SIZE of its SETTINGS, when not 0.
    explicit PythonH2Server(int window = 0)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QString::fromUtf8(BRACKENFOLD_H2_TEST_SERVER)};
        if (window != 0)
            arguments << QStringLiteral("--window") << QString::number(window);
        process_.start(python(), arguments);
        if (!process_.waitForStarted())
            return;
        QDeadlineTimer deadline(20000);
        while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() == QProcess::Running)
            process_.waitForReadyRead(100);
        if (process_.canReadLine())
            port_ = static_cast<std::uint16_t>(process_.readLine().trimmed().toUInt());
    }
    ~PythonH2Server()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    PythonH2Server(const PythonH2Server&) = delete;
    PythonH2Server& operator=(const PythonH2Server&) = delete;

    std::uint16_t port() const { return port_; }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

} // namespace

// The real window speaking HTTP/2 to real servers on loopback: nghttpd and
// nginx with and without TLS (the test CA trusted through SSL_CERT_FILE), and
// the scripted python3-h2 server for answers no real server gives.
class H2Test : public FormTestBase {
    Q_OBJECT

    std::unique_ptr<TempDir> docs; // the served files
    std::unique_ptr<ServerProcess> process;
    std::unique_ptr<PythonH2Server> python;
    std::uint16_t serverPort = 0;

    static QString tlsFile(bool key)
    {
        const TlsTestCerts& certs = TlsTestCerts::shared();
        using Kind = TlsTestCerts::Kind;
        return QString::fromStdString(key ? certs.keyFile(Kind::Valid) : certs.certFile(Kind::Valid));
    }

    // The server of this kind on a free port, serving `docs`; false (the test
    // then skips) when its program is not installed.
    bool startServer(Server kind, bool nginxSpeaksH2 = true)
    {
        docs = std::make_unique<TempDir>();
        if (!QDir().mkpath(QString::fromStdString(docs->file("www"))))
            return false;
        process = std::make_unique<ServerProcess>();
        serverPort = freeLoopbackPort();
        if (kind == Server::NginxTls) {
            const QString nginx = serverProgram(QStringLiteral("nginx"));
            if (nginx.isEmpty())
                return false;
            const std::string body = "listen 127.0.0.1:" + std::to_string(serverPort) + " ssl" +
                                     (nginxSpeaksH2 ? " http2" : "") + ";\n    ssl_certificate " +
                                     tlsFile(false).toStdString() + ";\n    ssl_certificate_key " +
                                     tlsFile(true).toStdString() + ";\n    root " + docs->path() + "www;\n";
            return startNginx(*process, nginx, docs->path(), serverPort, body);
        }
        const QString nghttpd = serverProgram(QStringLiteral("nghttpd"));
        if (nghttpd.isEmpty())
            return false;
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-d"),
                              QString::fromStdString(docs->path() + "www"), QStringLiteral("--echo-upload")};
        if (kind == Server::NghttpdPlain)
            arguments << QStringLiteral("--no-tls");
        arguments << QString::number(serverPort);
        if (kind == Server::NghttpdTls)
            arguments << tlsFile(true) << tlsFile(false);
        return process->start(nghttpd, arguments, serverPort);
    }

    void serve(const std::string& name, const std::string& bytes) { TempDir::write(docs->file("www/" + name), bytes); }

    bool startPython(int window = 0)
    {
        if (PythonH2Server::python().isEmpty())
            return false;
        python = std::make_unique<PythonH2Server>(window);
        serverPort = python->port();
        return serverPort != 0;
    }

    void choose(HttpProtocol p)
    {
        const char* name = p == HttpProtocol::Http11          ? "actionHttp11"
                           : p == HttpProtocol::H2WhenOffered ? "actionHttp2WhenOffered"
                                                              : "actionHttp2Only";
        QAction* action = form->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY(action != nullptr);
        action->trigger();
        QCOMPARE(form->session().protocol(), p);
    }

    // Connect to the server started, over TLS or not, with this protocol.
    void connectWith(HttpProtocol p, bool tls)
    {
        choose(p);
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        ui->tls->setChecked(tls);
        ui->port->setValue(serverPort);
        clickConnect();
    }

    void send(const std::string& request)
    {
        ui->rq->setText(request);
        ui->ucf->setChecked(false);
        clickSend();
    }

    // The request's head from the box, its body from a content file.
    void sendWithBody(const std::string& head, const std::string& body)
    {
        const std::string path = dir->file("content.bin");
        TempDir::write(path, body);
        ui->rq->setText(head);
        ui->contentfile->setText(QString::fromStdString(path));
        ui->use->setChecked(true);
        ui->ucf->setChecked(true);
    }

    // Retrieves until the response has ended (a Retrieve of 0 bytes) or
    // failed: the chunks the response box showed, in order, and the
    // session's bytes of them.
    struct Response {
        std::string shown;
        std::string bytes;
        std::int32_t end = 0;
    };
    Response retrieveAll()
    {
        Response r;
        for (int i = 0; i < 200; ++i) {
            retrieve();
            r.end = form->session().rcvLength();
            if (r.end <= 0)
                break;
            r.shown += ui->resp->text();
            r.bytes += std::string(form->session().lastChunk());
        }
        return r;
    }

    // "HTTP/2 200", field lines of lower-case names with content-length
    // among them, the empty line, then exactly `body`.
    static void checkResponse(const std::string& text, const std::string& body)
    {
        QVERIFY2(text.starts_with("HTTP/2 200\r\n"), text.substr(0, 80).c_str());
        const std::size_t end = text.find("\r\n\r\n");
        QVERIFY(end != std::string::npos);
        const std::string head = text.substr(0, end + 2);
        QVERIFY2(head.find("\r\ncontent-length: " + std::to_string(body.size()) + "\r\n") != std::string::npos,
                 head.c_str());
        for (std::size_t at = head.find("\r\n") + 2; at < head.size(); at = head.find("\r\n", at) + 2) {
            const std::string line = head.substr(at, head.find("\r\n", at) - at);
            const std::size_t colon = line.find(": ");
            QVERIFY2(colon != std::string::npos && colon > 0, line.c_str());
            for (char c : line.substr(0, colon))
                QVERIFY2(!(c >= 'A' && c <= 'Z'), line.c_str());
        }
        QVERIFY2(
            text.size() == end + 4 + body.size() && text.compare(end + 4, body.size(), body) == 0,
            ("body of " + std::to_string(text.size() - end - 4) + " bytes, expected " + std::to_string(body.size()))
                .c_str());
    }

    std::string framesText()
    {
        QAction* frames = form->findChild<QAction*>(QStringLiteral("actionFrames"));
        if (frames == nullptr)
            return "no Frames action";
        frames->trigger();
        const auto* box = form->findChild<QPlainTextEdit*>(QStringLiteral("framesText"));
        return box != nullptr ? box->toPlainText().toStdString() : "no frames window";
    }

    // The Whole loop from the response's first chunk on, into body.bin, with
    // no pause between chunks.
    std::string startWholeLoop()
    {
        const std::string path = dir->file("body.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        return path;
    }

private slots:
    void initTestCase() { TlsTestCerts::shared(); }
    void init() { QVERIFY(openForm()); }
    void cleanup()
    {
        form.reset(); // the window before the servers, so nothing waits on them
        process.reset();
        python.reset();
        docs.reset();
        BRACKENFOLD_CLOSE_ALL();
    }

    void getGivesTheServedFileByteForByte_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("tls");
        QTest::newRow("nghttpd, TLS, when offered")
            << static_cast<int>(Server::NghttpdTls) << static_cast<int>(HttpProtocol::H2WhenOffered) << true;
        QTest::newRow("nghttpd, TLS, only")
            << static_cast<int>(Server::NghttpdTls) << static_cast<int>(HttpProtocol::H2Only) << true;
        QTest::newRow("nghttpd, prior knowledge")
            << static_cast<int>(Server::NghttpdPlain) << static_cast<int>(HttpProtocol::H2Only) << false;
        QTest::newRow("nginx, TLS, when offered")
            << static_cast<int>(Server::NginxTls) << static_cast<int>(HttpProtocol::H2WhenOffered) << true;
    }

    void getGivesTheServedFileByteForByte()
    {
        QFETCH(int, server);
        QFETCH(int, protocol);
        QFETCH(bool, tls);
        if (!startServer(static_cast<Server>(server)))
            QSKIP("the server program is not installed or did not start");
        const std::string file = textBody(150'000, server);
        serve("file.txt", file);
        connectWith(static_cast<HttpProtocol>(protocol), tls);
        QCOMPARE(dialogs->messages, Strings{});
        QVERIFY(form->session().speaksHttp2());
        if (tls)
            QVERIFY2(form->session().tlsHint().find("\nALPN: h2\n") != std::string::npos,
                     form->session().tlsHint().c_str());
        send(get("/file.txt"));
        QCOMPARE(dialogs->messages, Strings{});
        const Response r = retrieveAll();
        QCOMPARE(r.end, 0);
        checkResponse(r.shown, file);
        QVERIFY(r.bytes == r.shown);
        QCOMPARE(dialogs->messages, Strings{});
    }

    // nghttpd echoes a POST's body; the connection stays for the next
    // request, which opens stream 3 and whose Connection line is left out.
    void postThenASecondRequestOnTheSameConnection()
    {
        if (!startServer(Server::NghttpdTls))
            QSKIP("nghttpd is not installed or did not start");
        const std::string file = textBody(5000, 3);
        serve("second.txt", file);
        connectWith(HttpProtocol::H2WhenOffered, true);
        QVERIFY(form->session().speaksHttp2());
        const std::string body = noise(40'000); // every byte value
        sendWithBody("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n",
                     body);
        clickSend();
        QCOMPARE(dialogs->messages, Strings{});
        Response r = retrieveAll();
        QCOMPARE(r.end, 0);
        const std::size_t end = r.bytes.find("\r\n\r\n");
        QVERIFY2(r.bytes.starts_with("HTTP/2 200\r\n") && end != std::string::npos,
                 (r.bytes.substr(0, 300) + lines(dialogs->messages)).c_str());
        QVERIFY2(r.bytes.substr(end + 4) == body, ("echoed " + std::to_string(r.bytes.size() - end - 4)).c_str());
        const int fd = form->session().connection().fd();

        send("GET /second.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n");
        const std::string hint = form->session().sendHint();
        QVERIFY2(hint.find(msg::leftOutConnectionField("Connection")) != std::string::npos, hint.c_str());
        r = retrieveAll();
        QCOMPARE(r.end, 0);
        checkResponse(r.shown, file);
        QCOMPARE(form->session().connection().fd(), fd);
        const std::string frames = form->session().frameLog()->text();
        QVERIFY(frames.find("> HEADERS stream 3 ") != std::string::npos);
        QVERIFY(frames.find("< HEADERS stream 3 ") != std::string::npos);
        QCOMPARE(dialogs->messages, Strings{});
    }

    // A body of 8 MiB through the Whole loop: the stream's end with the
    // declared length complete ends it.
    void wholeLoopSavesALargeBody()
    {
        if (!startServer(Server::NghttpdTls))
            QSKIP("nghttpd is not installed or did not start");
        const std::string file = noise(8 * 1024 * 1024);
        serve("big.bin", file);
        connectWith(HttpProtocol::H2WhenOffered, true);
        QVERIFY(form->session().speaksHttp2());
        send(get("/big.bin"));
        retrieve();
        QVERIFY(form->session().lastChunk().starts_with("HTTP/2 200\r\n"));
        const std::string path = startWholeLoop();
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), 180000);
        QVERIFY2(dialogs->messages == Strings{"Done."}, lines(dialogs->messages).c_str());
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved.size(), file.size());
        QCOMPARE(sha256(saved), sha256(file));
    }

    void aServerWithoutHttp2_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("nginx"); // else the tests' TLS server, which ignores ALPN
        for (const bool nginx : {true, false}) {
            const std::string server = nginx ? "nginx, its alert" : "ALPN ignored";
            QTest::newRow((server + ", only").c_str()) << static_cast<int>(HttpProtocol::H2Only) << nginx;
            QTest::newRow((server + ", when offered").c_str())
                << static_cast<int>(HttpProtocol::H2WhenOffered) << nginx;
        }
    }

    // "Only" refuses to connect; "when offered" speaks HTTP/1.1. nginx ends
    // the handshake when it shares no protocol; the other server answers
    // without ALPN.
    void aServerWithoutHttp2()
    {
        QFETCH(int, protocol);
        QFETCH(bool, nginx);
        const bool only = static_cast<HttpProtocol>(protocol) == HttpProtocol::H2Only;
        std::unique_ptr<TlsTestServer> tlsServer;
        if (nginx) {
            if (!startServer(Server::NginxTls, false))
                QSKIP("nginx is not installed or did not start");
            serve("a.txt", "plain");
        } else {
            TlsTestServer::Options options;
            options.alpn.clear();
            tlsServer = std::make_unique<TlsTestServer>(
                TlsTestServer::Script().waitForHeaderEnd().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain"),
                options);
            serverPort = tlsServer->port();
        }
        connectWith(static_cast<HttpProtocol>(protocol), true);
        QVERIFY(!form->session().speaksHttp2());
        if (tlsServer) {
            QVERIFY(tlsServer->waitHandshake(0));
            QCOMPARE(tlsServer->offeredAlpn(0), only ? Strings{"h2"} : (Strings{"h2", "http/1.1"}));
        }
        if (only) {
            QVERIFY2(dialogs->messages == Strings{msg::kNotSpoken}, lines(dialogs->messages).c_str());
            QVERIFY(notices.back().error);
            QVERIFY(!form->session().connection().connected());
            form.reset(); // before the server it may have left waiting
            return;
        }
        QCOMPARE(dialogs->messages, Strings{});
        QVERIFY(form->session().connection().connected());
        send(get("/a.txt"));
        retrieve();
        QVERIFY2(ui->resp->text().starts_with("HTTP/1.1 200 OK\r\n"), ui->resp->text().c_str());
        QVERIFY2(ui->resp->text().ends_with("\r\n\r\nplain"), ui->resp->text().c_str());
        QVERIFY(framesText().starts_with("HTTP/1.1 connection"));
        form.reset();
    }

    void aResponseThatBreaksOff_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why"); // the message, or its start when it ends in ": "
        QTest::addColumn<bool>("whole");
        const std::string goaway = msg::goaway("INTERNAL_ERROR", 1);
        const std::string reset = msg::streamReset("CANCEL");
        const std::string framing = msg::brokenFraming("");
        const auto q = [](const std::string& s) { return QString::fromStdString(s); };
        QTest::newRow("GOAWAY, Retrieve") << QStringLiteral("/goaway") << q(goaway) << false;
        QTest::newRow("GOAWAY, Whole") << QStringLiteral("/goaway") << q(goaway) << true;
        QTest::newRow("RST_STREAM, Retrieve") << QStringLiteral("/reset") << q(reset) << false;
        QTest::newRow("RST_STREAM, Whole") << QStringLiteral("/reset") << q(reset) << true;
        QTest::newRow("malformed frame, Retrieve")
            << QStringLiteral("/malformed") << q(framing.substr(0, framing.size() - 1)) << false;
        QTest::newRow("malformed frame, Whole")
            << QStringLiteral("/malformed") << q(framing.substr(0, framing.size() - 1)) << true;
        QTest::newRow("no :status, Retrieve") << QStringLiteral("/no-status") << q(msg::kNoStatus) << false;
    }

    // The server sends 30000 of 100000 bytes, then the trouble: the window
    // names it once, as an error; the Whole loop adds what its file holds.
    void aResponseThatBreaksOff()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        QFETCH(bool, whole);
        if (!startPython())
            QSKIP("no python3 with the h2 module (Debian: python3-h2)");
        connectWith(HttpProtocol::H2Only, false);
        QVERIFY(form->session().speaksHttp2());
        send(get(path.toStdString()));
        QCOMPARE(dialogs->messages, Strings{});
        std::string file;
        if (!whole) {
            const Response r = retrieveAll();
            QCOMPARE(r.end, -1);
            if (path != QStringLiteral("/no-status")) {
                QVERIFY(r.bytes.starts_with("HTTP/2 200\r\n"));
                QVERIFY(r.bytes.ends_with("\r\n\r\n" + std::string(30000, 'x')));
            }
        } else {
            retrieve();
            QVERIFY(form->session().lastChunk().starts_with("HTTP/2 200\r\n"));
            file = startWholeLoop();
            QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), 30000);
        }
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        QVERIFY(notices.back().error);
        std::string m = dialogs->messages.front();
        if (whole) {
            const std::string saved = TempDir::read(file);
            QCOMPARE(saved, std::string(30000, 'x'));
            const std::string holds = " The file holds " + std::to_string(saved.size()) + " bytes.";
            QVERIFY2(m.ends_with(holds), m.c_str());
            m.resize(m.size() - holds.size());
        }
        const std::string expected = why.toStdString();
        if (expected.ends_with(": "))
            QVERIFY2(m.starts_with(expected) && m.size() > expected.size() + 1 && m.back() == '.', m.c_str());
        else
            QCOMPARE(m, expected);
        // The connection is not stuck: a second Retrieve says the same at once.
        if (!whole) {
            dialogs->clear();
            retrieve();
            QCOMPARE(form->session().rcvLength(), -1);
        }
    }

    // A body that stalls: the Whole loop waits for it, Stop ends it at once,
    // and nothing says the body is complete.
    void stopEndsAWholeLoopOverAStalledBody()
    {
        if (!startPython())
            QSKIP("no python3 with the h2 module (Debian: python3-h2)");
        connectWith(HttpProtocol::H2Only, false);
        send(get("/stall"));
        retrieve();
        QVERIFY(form->session().lastChunk().starts_with("HTTP/2 200\r\n"));
        const std::string path = startWholeLoop();
        QTRY_VERIFY(form->session().loopRunning() && form->session().receiving() && waitWritten());
        QTRY_COMPARE(TempDir::read(path), std::string(30000, 'x'));
        QTest::qWait(300); // the loop keeps waiting: nothing ends it meanwhile
        QVERIFY(form->session().loopRunning());
        QCOMPARE(dialogs->messages, Strings{});
        form->findChild<QAction*>(QStringLiteral("actionStop"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), 2000);
        for (const std::string& m : dialogs->messages)
            QVERIFY2(!m.starts_with("Done."), m.c_str());
        QCOMPARE(TempDir::read(path), std::string(30000, 'x'));
    }

    // One request at a time: a Send while the response still arrives is
    // refused with its reason, and no frame of a second stream goes out.
    void aSendWhileTheResponseStillArrivesIsRefused()
    {
        if (!startPython())
            QSKIP("no python3 with the h2 module (Debian: python3-h2)");
        connectWith(HttpProtocol::H2Only, false);
        send(get("/stall"));
        retrieve();
        QVERIFY(form->session().lastChunk().starts_with("HTTP/2 200\r\n"));
        QCOMPARE(dialogs->messages, Strings{});
        send(get("/fields"));
        QCOMPARE(dialogs->messages, Strings{msg::stillArriving(1)});
        QVERIFY(notices.back().error);
        const std::string frames = form->session().frameLog()->text();
        QVERIFY(frames.find("> HEADERS stream 3 ") == std::string::npos);
        QVERIFY(frames.find("> RST_STREAM") == std::string::npos);
    }

    // A body the server's flow-control window holds back (1000 bytes, never
    // opened further): the Retrieve that would take the rest along waits;
    // Stop gives the stream up, and the next Send's request gets its answer.
    void afterStopTheNextSendIsAnswered()
    {
        if (!startPython(1000))
            QSKIP("no python3 with the h2 module (Debian: python3-h2)");
        connectWith(HttpProtocol::H2Only, false);
        // A first exchange: the server's SETTINGS are in before the body goes.
        send(get("/no-content"));
        const Response first = retrieveAll();
        QCOMPARE(first.end, 0);
        QVERIFY2(first.bytes.starts_with("HTTP/2 204\r\n"), first.bytes.c_str());
        sendWithBody("POST /hold-body HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20000\r\n\r\n",
                     textBody(20000, 9));
        clickSend();
        QCOMPARE(dialogs->messages, Strings{});
        // Send's hint says what is still held back.
        const std::string hint = form->session().sendHint();
        QVERIFY2(hint.find("19000 bytes of the body wait for the server's flow-control window") != std::string::npos,
                 hint.c_str());
        ui->retr->click();
        QTest::qWait(300); // the window stays shut: nothing ends the Retrieve meanwhile
        QVERIFY(form->session().receiving());
        form->findChild<QAction*>(QStringLiteral("actionStop"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().receiving(), 2000);
        dialogs->clear();
        send(get("/fields"));
        QVERIFY2(dialogs->messages.empty(), lines(dialogs->messages).c_str());
        const Response r = retrieveAll();
        QCOMPARE(r.end, 0);
        QVERIFY2(r.bytes.starts_with("HTTP/2 200\r\n"), r.bytes.c_str());
        QVERIFY2(r.bytes.find("\r\n\r\n:method: GET\n") != std::string::npos, r.bytes.c_str());
        const std::string frames = form->session().frameLog()->text();
        QVERIFY2(frames.find("> RST_STREAM stream 3 ") != std::string::npos, frames.c_str());
        QVERIFY(frames.find("> HEADERS stream 5 ") != std::string::npos);
    }

    // View → Frames lists both sides' SETTINGS, HEADERS and DATA; without
    // HTTP/2 it says what there is instead.
    void theFramesWindowListsTheFrames()
    {
        if (!startPython())
            QSKIP("no python3 with the h2 module (Debian: python3-h2)");
        QVERIFY(framesText().starts_with("Not connected"));
        connectWith(HttpProtocol::H2Only, false);
        send("POST /fields HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello");
        const Response r = retrieveAll();
        QCOMPARE(r.end, 0);
        const std::string text = framesText();
        for (const char* frame :
             {"> SETTINGS stream 0 ", "< SETTINGS stream 0 ", "> HEADERS stream 1 ", "< HEADERS stream 1 ",
              "> DATA stream 1 flags END_STREAM length 5", "< DATA stream 1 flags END_STREAM "})
            QVERIFY2(text.find(frame) != std::string::npos, (std::string(frame) + " missing in:\n" + text).c_str());
        QVERIFY(text.find("\n    :method: POST") != std::string::npos);
        QVERIFY(text.find("\n    :status: 200") != std::string::npos);

        connectWith(HttpProtocol::Http11, false);
        QVERIFY(form->session().connection().connected());
        QVERIFY(framesText().starts_with("HTTP/1.1 connection"));
    }
};

BRACKENFOLD_QTEST_MAIN(H2Test)
#include "h2_test.moc"
