#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <string>

#include "core/header_table.h"
#include "exchange/exchange_session.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "server_process.h"
#include "temp_dir.h"
#include "tls_test_certs.h"
#include "tls_test_server.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nthrough";

// A Python HTTP server on a Unix socket that answers each request with the
// request's own bytes as its body, so the test sees exactly what arrived.
const char* const kUnixEchoServer = R"(import socketserver, sys
class Echo(socketserver.StreamRequestHandler):
    def handle(self):
        data = b''
        while b'\r\n\r\n' not in data:
            piece = self.request.recv(65536)
            if not piece:
                return
            data += piece
        self.wfile.write(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(data) + data)
class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True
Server(sys.argv[1], Echo).serve_forever()
)";

} // namespace

// The real window reaching servers through real proxies (tinyproxy for HTTP,
// microsocks for SOCKS5) and over a Unix socket, all on loopback.
class ReachTest : public FormTestBase {
    Q_OBJECT

    std::unique_ptr<ServerProcess> proxyProcess;
    std::unique_ptr<TlsTestServer> tlsServer;
    std::unique_ptr<TempDir> proxyDir;
    std::uint16_t proxyPort = 0;

    // tinyproxy on a free port, with Basic authentication when a user is given.
    bool startTinyproxy(const std::string& user = {}, const std::string& password = {})
    {
        const QString tinyproxy = serverProgram(QStringLiteral("tinyproxy"));
        if (tinyproxy.isEmpty())
            return false;
        proxyDir = std::make_unique<TempDir>();
        proxyPort = freeLoopbackPort();
        std::string conf = "Port " + std::to_string(proxyPort) +
                           "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Critical\n"
                           "DisableViaHeader Yes\n";
        if (!user.empty())
            conf += "BasicAuth " + user + " " + password + "\n";
        TempDir::write(proxyDir->file("tinyproxy.conf"), conf);
        proxyProcess = std::make_unique<ServerProcess>();
        return proxyProcess->start(
            tinyproxy,
            {QStringLiteral("-d"), QStringLiteral("-c"), QString::fromStdString(proxyDir->file("tinyproxy.conf"))},
            proxyPort);
    }

    // microsocks on a free port, with a user when one is given.
    bool startMicrosocks(const std::string& user = {}, const std::string& password = {})
    {
        const QString microsocks = serverProgram(QStringLiteral("microsocks"));
        if (microsocks.isEmpty())
            return false;
        proxyPort = freeLoopbackPort();
        QStringList arguments{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(proxyPort)};
        if (!user.empty())
            arguments << QStringLiteral("-u") << QString::fromStdString(user) << QStringLiteral("-P")
                      << QString::fromStdString(password);
        proxyProcess = std::make_unique<ServerProcess>();
        return proxyProcess->start(microsocks, arguments, proxyPort);
    }

    void useProxy(ProxySetting::Kind kind, const std::string& user = {}, bool remoteNames = true)
    {
        ProxySetting p;
        p.kind = kind;
        p.host = "127.0.0.1";
        p.port = proxyPort;
        p.user = user;
        p.remoteNames = remoteNames;
        dialogs->answerProxy(p);
        form->findChild<QAction*>(QStringLiteral("actionProxy"))->trigger();
        QCOMPARE(form->session().proxy().port, proxyPort);
    }

    void aim(const std::string& server, std::uint16_t port, bool tls)
    {
        ui->server->setEditText(QString::fromStdString(server));
        ui->tls->setChecked(tls);
        ui->port->setValue(port);
    }

    // Send the request, then one Retrieve; the response box's text.
    std::string exchange(const std::string& request)
    {
        ui->rq->setText(request);
        clickSend();
        retrieve();
        return ui->resp->text();
    }

    // Through an HTTP proxy the head and the body may come in two pieces: the
    // chunks of Retrieves until the body is there (or five were taken).
    std::string exchangeWhole(const std::string& request, const std::string& bodyEnd)
    {
        exchange(request);
        std::string all(form->session().lastChunk());
        for (int more = 0; more < 4 && !all.ends_with(bodyEnd) && form->session().rcvLength() > 0; ++more) {
            retrieve();
            all += form->session().lastChunk();
        }
        return all;
    }

private slots:
    void initTestCase() { TlsTestCerts::shared(); }
    void init() { QVERIFY(openForm()); }
    void cleanup()
    {
        form.reset();
        tlsServer.reset();
        proxyProcess.reset();
        BRACKENFOLD_CLOSE_ALL();
    }

    // A plain request through an HTTP proxy: Prepare writes the absolute
    // target, the proxy passes the request on, the answer comes back.
    void httpProxyCarriesAPlainRequest()
    {
        if (!startTinyproxy())
            QSKIP("tinyproxy is not installed or did not start");
        server = std::make_unique<LoopbackServer>(LoopbackServer::Script().waitForHeaderEnd().send(kResponse));
        useProxy(ProxySetting::Kind::Http);
        aim("127.0.0.1", server->port(), false);
        ui->method->setText(QStringLiteral("GET"));
        ui->file->setEditText(QStringLiteral("/plain?x=1"));
        ui->http->setText(QStringLiteral("HTTP/1.1"));
        ui->prep->click();
        const std::string target = "http://127.0.0.1:" + std::to_string(server->port()) + "/plain?x=1";
        QVERIFY2(ui->rq->text().starts_with("GET " + target + " "), ui->rq->text().c_str());
        clickConnect();
        QVERIFY(dialogs->messages.empty());
        QVERIFY(ui->konekt->toolTip().contains(QStringLiteral("through the proxy http://127.0.0.1:")));
        const std::string answer = exchangeWhole(ui->rq->text(), "through");
        QVERIFY2(answer.ends_with("\r\n\r\nthrough"), answer.c_str());
        QVERIFY(server->waitReceived(0, 1));
        // The proxy asks the server for the path, in origin form.
        QVERIFY2(server->received(0).starts_with("GET /plain?x=1 HTTP/1."), server->received(0).c_str());
        QVERIFY(ui->rcved->toolTip().contains(QStringLiteral("Connect: ")));
    }

    // Basic authentication: the password is asked once, goes only in the bytes
    // sent to the proxy, never in the box; a wrong one is refused with the
    // proxy's status line.
    void httpProxyWithAUserAsksThePasswordOnce()
    {
        if (!startTinyproxy("tester", "s3cret"))
            QSKIP("tinyproxy is not installed or did not start");
        server = std::make_unique<LoopbackServer>(LoopbackServer::Script().waitForHeaderEnd().send(kResponse));
        useProxy(ProxySetting::Kind::Http, "tester");
        aim("127.0.0.1", server->port(), false);
        clickConnect();
        const std::string request =
            "GET http://127.0.0.1:" + std::to_string(server->port()) + "/a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        dialogs->answerPassword("s3cret");
        const std::string answer = exchangeWhole(request, "through");
        QVERIFY2(answer.ends_with("\r\n\r\nthrough"), answer.c_str()); // the proxy writes its own head
        QCOMPARE(dialogs->passwordsSeen.size(), std::size_t(1));
        QCOMPARE(dialogs->passwordsSeen[0].caption, std::string("Proxy password"));
        QCOMPARE(ui->rq->text(), request); // the box stays as typed
        QVERIFY(ui->snd->toolTip().contains(QStringLiteral("Proxy-Authorization")));
        QVERIFY(server->waitReceived(0, 1));
        QVERIFY(server->received(0).find("Proxy-Authorization") == std::string::npos); // the proxy took it

        // The same run: no second question. A wrong password: the status line.
        dialogs->clear();
        form->session().setProxy(ProxySetting{ProxySetting::Kind::None, {}, 0, {}, true});
        useProxy(ProxySetting::Kind::Http, "other");
        clickConnect();
        dialogs->answerPassword("wrong");
        // tinyproxy answers a request with a wrong login itself (401 or 407).
        const std::string refused = exchange(request);
        QVERIFY2(refused.starts_with("HTTP/1.0 40") && refused.find("through") == std::string::npos, refused.c_str());
    }

    // TLS through an HTTP proxy: CONNECT, then the handshake with the server's
    // own name; the server gets the request byte for byte.
    void httpProxyTunnelsTls()
    {
        if (!startTinyproxy("tester", "s3cret"))
            QSKIP("tinyproxy is not installed or did not start");
        tlsServer = std::make_unique<TlsTestServer>(TlsTestServer::Script().waitForHeaderEnd().send(kResponse));
        useProxy(ProxySetting::Kind::Http, "tester");
        aim(tlsServer->address(), tlsServer->port(), true);
        dialogs->answerPassword("s3cret");
        clickConnect();
        QVERIFY2(dialogs->messages.empty(), dialogs->messages.empty() ? "" : dialogs->messages[0].c_str());
        QCOMPARE(dialogs->passwordsSeen.size(), std::size_t(1)); // after the proxy's 407
        QVERIFY(tlsServer->waitHandshake(0));
        QVERIFY(ui->tls->toolTip().contains(QStringLiteral("TLSv1.")));
        QVERIFY(ui->rcved->toolTip().contains(QStringLiteral("Proxy: ")));
        const std::string request = "GET /tunnel HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QCOMPARE(exchange(request), kResponse);
        QCOMPARE(tlsServer->received(0), request);
    }

    void httpProxyRefusalIsShown()
    {
        if (!startTinyproxy("tester", "s3cret"))
            QSKIP("tinyproxy is not installed or did not start");
        tlsServer = std::make_unique<TlsTestServer>(TlsTestServer::Script().waitForHeaderEnd().send(kResponse));
        useProxy(ProxySetting::Kind::Http); // no user: the 407 is the answer
        aim(tlsServer->address(), tlsServer->port(), true);
        clickConnect();
        QCOMPARE(dialogs->messages, Strings{"Proxy refused: 407 Proxy Authentication Required."});
        QVERIFY(!notices.empty() && notices.back().error);
        QVERIFY(!form->session().connection().connected());
        QVERIFY(ui->konekt->toolTip().contains(QStringLiteral("Proxy refused")));
    }

    // The proxy opens the tunnel, but what answers is no TLS server.
    void aTunnelToAServerWithoutTlsFailsTheHandshake()
    {
        if (!startTinyproxy())
            QSKIP("tinyproxy is not installed or did not start");
        server = std::make_unique<LoopbackServer>(LoopbackServer::Script().waitForBytes(1).send(kResponse).close());
        useProxy(ProxySetting::Kind::Http);
        aim("127.0.0.1", server->port(), true);
        clickConnect();
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY2(dialogs->messages[0].starts_with("TLS handshake failed: "), dialogs->messages[0].c_str());
        QVERIFY(!form->session().connection().connected());
    }

    // A proxy that accepts and never answers: Connect shows "...Stop" and a
    // click ends the handshake at once, nothing connected, nothing said.
    void aSilentProxyIsStopped_data()
    {
        QTest::addColumn<ProxySetting::Kind>("kind");
        QTest::addColumn<bool>("tls");
        QTest::newRow("HTTP CONNECT") << ProxySetting::Kind::Http << true;
        QTest::newRow("SOCKS5") << ProxySetting::Kind::Socks5 << false;
    }

    void aSilentProxyIsStopped()
    {
        QFETCH(ProxySetting::Kind, kind);
        QFETCH(bool, tls);
        LoopbackServer silent{LoopbackServer::Script()};
        proxyPort = silent.port();
        useProxy(kind);
        aim("127.0.0.1", 443, tls);
        ui->konekt->click();
        // The connect runs after the settings write, which needs the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(silent.waitReceived(0, 3, LoopbackServer::Millis(0)), 10000); // the handshake began
        QCOMPARE(ui->konekt->text(), QStringLiteral("...Stop"));
        ui->konekt->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().connecting(), 1000);
        QCOMPARE(ui->konekt->text(), QStringLiteral("Connect"));
        QVERIFY(dialogs->messages.empty());
        QVERIFY(!form->session().connection().connected());
    }

    void socks5_data()
    {
        QTest::addColumn<std::string>("user");
        QTest::addColumn<bool>("tls");
        QTest::newRow("no user") << std::string() << false;
        QTest::newRow("user and password") << std::string("sock") << false;
        QTest::newRow("no user, TLS") << std::string() << true;
    }

    // SOCKS5: the exchange runs as if connected directly, byte for byte.
    void socks5()
    {
        QFETCH(std::string, user);
        QFETCH(bool, tls);
        if (!startMicrosocks(user, "pw-of-sock"))
            QSKIP("microsocks is not installed or did not start");
        std::uint16_t port = 0;
        if (tls) {
            tlsServer = std::make_unique<TlsTestServer>(TlsTestServer::Script().waitForHeaderEnd().send(kResponse));
            port = tlsServer->port();
        } else {
            server = std::make_unique<LoopbackServer>(LoopbackServer::Script().waitForHeaderEnd().send(kResponse));
            port = server->port();
        }
        useProxy(ProxySetting::Kind::Socks5, user);
        aim("127.0.0.1", port, tls);
        if (!user.empty())
            dialogs->answerPassword("pw-of-sock");
        clickConnect();
        QVERIFY2(dialogs->messages.empty(), dialogs->messages.empty() ? "" : dialogs->messages[0].c_str());
        QCOMPARE(dialogs->passwordsSeen.size(), std::size_t(user.empty() ? 0 : 1));
        const std::string request = "POST /s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc";
        QCOMPARE(exchange(request), kResponse);
        if (tls) {
            QCOMPARE(tlsServer->received(0), request);
        } else {
            QVERIFY(server->waitReceived(0, request.size()));
            QCOMPARE(server->received(0), request);
        }
    }

    // Names: resolved here (socks5://) through the window's own look-up, or
    // handed to the proxy (socks5h://), which cannot resolve a made-up name.
    void socks5NamesAreResolvedWhereChosen()
    {
        if (!startMicrosocks())
            QSKIP("microsocks is not installed or did not start");
        server = std::make_unique<LoopbackServer>(LoopbackServer::Script().waitForHeaderEnd().send(kResponse));
        const std::uint16_t port = server->port();
        form->session().setResolver([](const std::string& name, std::uint16_t p) {
            // The proxy's own address goes through the look-up too.
            const SocketAddress a = numericAddress(name == "backend.invalid" ? "127.0.0.1" : name, p);
            return a.length != 0 ? std::vector<SocketAddress>{a} : std::vector<SocketAddress>{};
        });
        useProxy(ProxySetting::Kind::Socks5, {}, false);
        aim("backend.invalid", port, false);
        clickConnect();
        QVERIFY2(dialogs->messages.empty(), dialogs->messages.empty() ? "" : dialogs->messages[0].c_str());
        QCOMPARE(exchange("GET / HTTP/1.0\r\n\r\n"), kResponse);

        useProxy(ProxySetting::Kind::Socks5, {}, true);
        dialogs->clear();
        clickConnect();
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY2(dialogs->messages[0].starts_with("Proxy refused: "), dialogs->messages[0].c_str());
        QVERIFY(!form->session().connection().connected());
    }

    // A Unix socket: no port, Host: localhost, the request arrives as sent.
    void unixSocketServer()
    {
        const QString python = serverProgram(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        TempDir where;
        TempDir::write(where.file("echo.py"), kUnixEchoServer);
        const std::string socket = where.file("http.sock");
        ServerProcess echo;
        QVERIFY(echo.startOnUnixSocket(
            python, {QString::fromStdString(where.file("echo.py")), QString::fromStdString(socket)}, socket));
        aim("unix:" + socket, 1, false);
        ui->shh->click();
        bool hostSet = false;
        for (const Hee& h : form->headerTable().lines())
            hostSet = hostSet || (h.Name == "Host" && h.Value == "localhost" && h.Include != 0);
        QVERIFY(hostSet);
        clickConnect();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(ui->konekt->toolTip(), QString::fromStdString("Connected to unix:" + socket));
        const std::string request = "GET /containers/json HTTP/1.1\r\nHost: localhost\r\n\r\n";
        QCOMPARE(exchange(request),
                 "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.size()) + "\r\n\r\n" + request);
    }

    void unixSocketThatCannotBeReached_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << std::string("/nonexistent-brackenfold/x.sock")
                                 << QStringLiteral("No such file or directory");
        QTest::newRow("too long") << "/tmp/" + std::string(200, 'x') << QStringLiteral("the system allows 107");
        QTest::newRow("a folder") << std::string("/tmp") << QStringLiteral("Connection refused");
    }

    void unixSocketThatCannotBeReached()
    {
        QFETCH(std::string, path);
        QFETCH(QString, reason);
        aim("unix:" + path, 80, false);
        clickConnect();
        QCOMPARE(dialogs->messages, Strings{"Could not connect!"});
        QVERIFY(!form->session().connection().connected());
        QVERIFY2(ui->konekt->toolTip().contains(reason), qPrintable(ui->konekt->toolTip()));
    }

    // nginx over TLS that asks every client for a certificate signed by the
    // test CA and answers with the subject it saw.
    bool startNginxAskingForCertificates(TempDir& site, std::uint16_t& port)
    {
        const QString nginx = serverProgram(QStringLiteral("nginx"));
        if (nginx.isEmpty())
            return false;
        const TlsTestCerts& certs = TlsTestCerts::shared();
        const auto valid = TlsTestCerts::Kind::Valid;
        port = freeLoopbackPort();
        proxyProcess = std::make_unique<ServerProcess>();
        return startNginx(
            *proxyProcess, nginx, site.path(), port,
            "listen 127.0.0.1:" + std::to_string(port) + " ssl;\n    ssl_certificate " + certs.certFile(valid) +
                ";\n    ssl_certificate_key " + certs.keyFile(valid) + ";\n    ssl_client_certificate " +
                certs.caFile() +
                ";\n    ssl_verify_client on;\n    location / { return 200 \"subject=$ssl_client_s_dn\\n\"; }\n");
    }

    void useClientCertificate(TlsTestCerts::ClientFile certificate, std::optional<TlsTestCerts::ClientFile> key)
    {
        const TlsTestCerts& certs = TlsTestCerts::shared();
        dialogs->answerClientCertificate(
            ClientCertificateFiles{certs.clientFile(certificate), key ? certs.clientFile(*key) : std::string()});
        form->findChild<QAction*>(QStringLiteral("actionClientCertificate"))->trigger();
    }

    void clientCertificateIsPresented_data()
    {
        using F = TlsTestCerts::ClientFile;
        QTest::addColumn<F>("certificate");
        QTest::addColumn<std::optional<F>>("key");
        QTest::addColumn<bool>("passphrase");
        QTest::newRow("PEM") << F::Certificate << std::optional<F>(F::Key) << false;
        QTest::newRow("PEM, encrypted key") << F::Certificate << std::optional<F>(F::EncryptedKey) << true;
        QTest::newRow("PKCS#12") << F::Pkcs12 << std::optional<F>() << false;
        QTest::newRow("PKCS#12 with a passphrase") << F::Pkcs12Passphrase << std::optional<F>() << true;
    }

    // The server asks; the chosen certificate is sent (asked its passphrase
    // once) and the server sees its subject.
    void clientCertificateIsPresented()
    {
        QFETCH(TlsTestCerts::ClientFile, certificate);
        QFETCH(std::optional<TlsTestCerts::ClientFile>, key);
        QFETCH(bool, passphrase);
        TempDir site;
        std::uint16_t port = 0;
        if (!startNginxAskingForCertificates(site, port))
            QSKIP("nginx is not installed or did not start");
        useClientCertificate(certificate, key);
        if (passphrase)
            dialogs->answerPassword(TlsTestCerts::kClientPassphrase);
        aim("127.0.0.1", port, true);
        clickConnect();
        QVERIFY2(dialogs->messages.empty(), dialogs->messages.empty() ? "" : dialogs->messages[0].c_str());
        QCOMPARE(dialogs->passwordsSeen.size(), std::size_t(passphrase ? 1 : 0));
        if (passphrase)
            QCOMPARE(dialogs->passwordsSeen[0].caption, std::string("Key passphrase"));
        QVERIFY2(ui->tls->toolTip().contains(QStringLiteral("Client certificate: sent, ") +
                                             QString::fromLatin1(TlsTestCerts::kClientSubject)),
                 qPrintable(ui->tls->toolTip()));
        const std::string answer = exchangeWhole("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "test\n");
        QVERIFY2(answer.starts_with("HTTP/1.1 200 OK\r\n"), answer.c_str());
        QVERIFY2(answer.ends_with(std::string("\r\n\r\nsubject=") + TlsTestCerts::kClientSubject + "\n"),
                 answer.c_str());

        // The next Connect of the run asks nothing again.
        clickConnect();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(dialogs->passwordsSeen.size(), std::size_t(passphrase ? 1 : 0));
    }

    // Without one the server refuses the request; unusable files are said
    // before anything connects.
    void clientCertificateRefusedOrUnusable()
    {
        using F = TlsTestCerts::ClientFile;
        TempDir site;
        std::uint16_t port = 0;
        if (!startNginxAskingForCertificates(site, port))
            QSKIP("nginx is not installed or did not start");
        aim("127.0.0.1", port, true);
        clickConnect();
        QVERIFY(ui->tls->toolTip().contains(QStringLiteral("Client certificate: asked for, none chosen")));
        const std::string refused = exchangeWhole("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "</html>\r\n");
        QVERIFY2(refused.starts_with("HTTP/1.1 400 "), refused.c_str());

        // The one error message of a Connect with these files, "" when there
        // was none or something connected.
        const auto unusable = [&](F certificate, std::optional<F> key, std::optional<std::string> passphrase) {
            dialogs->clear();
            useClientCertificate(certificate, key);
            if (passphrase)
                dialogs->answerPassword(*passphrase);
            clickConnect();
            // The connection made before stays; nothing new was connected.
            const bool refused = dialogs->messages.size() == 1 && !notices.empty() && notices.back().error &&
                                 !ui->tls->toolTip().contains(QStringLiteral("Client certificate: sent"));
            return refused ? dialogs->messages[0] : std::string();
        };
        QVERIFY(unusable(F::Certificate, F::OtherKey, std::nullopt).find("does not match") != std::string::npos);
        const std::string wrong = unusable(F::Pkcs12Passphrase, std::nullopt, std::string("not it"));
        QVERIFY2(wrong.find("passphrase") != std::string::npos, wrong.c_str());
        dialogs->clear();
        dialogs->answerClientCertificate(ClientCertificateFiles{site.path(), {}});
        form->findChild<QAction*>(QStringLiteral("actionClientCertificate"))->trigger();
        clickConnect();
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY2(dialogs->messages[0].find(site.path()) != std::string::npos, dialogs->messages[0].c_str());
    }

    // A stored proxy line that does not parse: a message at the start, a
    // direct connect, and the line kept in the file until a proxy is chosen.
    void anUnusableStoredProxyIsKeptAndSaid()
    {
        closeForm();
        const std::string path = dir->file("Brackenfold.ini");
        TempDir::write(path, "[Connection]\r\nServer=127.0.0.1\r\nPort=80\r\nProxy=gopher://old:70\r\n");
        makeForm();
        QVERIFY(showForm(false, true));
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY2(dialogs->messages[0].find("gopher://old:70") != std::string::npos, dialogs->messages[0].c_str());
        QCOMPARE(form->session().proxy().kind, ProxySetting::Kind::None);
        dialogs->clear();
        closeForm();
        QVERIFY(TempDir::read(path).find("Proxy=gopher://old:70\r\n") != std::string::npos);

        QVERIFY(openForm());
        ProxySetting p{ProxySetting::Kind::Socks5, "::1", 1080, "me", false};
        dialogs->answerProxy(p);
        form->findChild<QAction*>(QStringLiteral("actionProxy"))->trigger();
        closeForm();
        QVERIFY2(TempDir::read(path).find("Proxy=socks5://me@[::1]:1080\r\n") != std::string::npos,
                 TempDir::read(path).c_str());
        QVERIFY(openForm());
        QCOMPARE(form->session().proxy().host, std::string("::1"));
        QVERIFY(!form->session().proxy().remoteNames);
    }
};

BRACKENFOLD_QTEST_MAIN(ReachTest)
#include "reach_test.moc"
