/*
 * Runs real server programs on a loopback port, drives the window through a full download and
 * compares the saved file with the bytes that were served. Each download test writes its data into
 * a temporary directory, starts a server on an unused port and hands a request to one shared
 * helper, which works the widgets and the scripted dialogs. The helper gives back either the
 * response head or a short failure text, so the caller's checks on the head also report a failed
 * step. Tests whose server program is not installed are skipped.
 */
#include <QAction>
#include <QtTest>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "server_process.h"
#include "temp_dir.h"
#include "test_data.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;

namespace {

// Random bytes of a fixed seed: zero bytes and line breaks everywhere.
std::string randomBody(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    // The standard fixes the output of mt19937 for a given seed, so a failing body can be produced
    // again on another machine. The cast below keeps the low 8 bits of each number.
    std::mt19937 rng(seed);
    for (char& c : data)
        c = static_cast<char>(rng());
    return data;
}

} // namespace

// The whole way against HTTP servers this project did not write: Python's
// http.server (a body with a length) and nginx (chunked and close-delimited).
class HttpServerTest : public FormTestBase {
    Q_OBJECT

    // Connect to the server on the port, send the request, Retrieve, then the
    // Whole loop at pause 0 into saved.bin; returns the first chunk's text.
    std::string download(std::uint16_t port, const std::string& request, const std::string& path)
    {
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(port);
        clickConnect();
        ui->rq->setText(request);
        clickSend();
        // QVERIFY returns without a value and can't be used in a function that returns a string,
        // so failures leave here as text. That text fails the caller's check of the head and is
        // printed by its QVERIFY2.
        if (!dialogs->messages.empty())
            return "message: " + dialogs->messages.front();
        ui->retr->click();
        // qWaitFor keeps the event loop running, which the window needs in order to receive while
        // the test waits.
        if (!QTest::qWaitFor([&] { return !form->session().receiving(); }, 20000))
            return "no response";
        // Taken before the Whole loop starts, as a copy of its own. The callers look for header
        // lines in it, so the first chunk has to hold the whole header.
        const std::string head = ui->resp->text();
        // Both answers must be in place before the click, since the prompt and the save dialog ask
        // for them once the loop is started.
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        if (!QTest::qWaitFor([&] { return wholeLoopEnded(); }, 120000))
            return "the loop did not end";
        return head;
    }

private slots:
    void init() { QVERIFY(openForm()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void pythonServesABodyWithItsLength()
    {
        const QString python = serverProgram(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        // Declared before the server process, so the directory is destroyed after it.
        TempDir served;
        const std::string data = randomBody(345'678, 4242);
        TempDir::write(served.file("data.bin"), data);
        const std::uint16_t port = unusedLoopbackPort();
        ServerProcess http;
        QVERIFY(http.start(python,
                           {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                            QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"),
                            QString::fromStdString(served.path())},
                           port));

        // The request as Prepare builds it.
        ui->method->setText(QStringLiteral("GET"));
        ui->file->setEditText(QStringLiteral("/data.bin"));
        ui->http->setText(QStringLiteral("HTTP/1.0"));
        ui->prep->click();
        const std::string request = ui->rq->text();
        QVERIFY(request.starts_with("GET /data.bin HTTP/1.0\r\n"));

        const std::string path = dir->file("saved.bin");
        const std::string head = download(port, request, path);
        QVERIFY2(head.starts_with("HTTP/1.0 200"), head.c_str());
        // The save dialog is offered the last part of the request path as file name.
        QCOMPARE(dialogs->savesSeen.at(0).fileName, "data.bin"s);
        QCOMPARE(dialogs->messages, Strings{"Done."});
        const std::string saved = TempDir::read(path);
        // Sizes first: a body cut short then fails with both numbers, and the binary content is
        // never printed.
        QCOMPARE(saved.size(), data.size());
        QVERIFY(saved == data);
    }

    // nginx sends a file through its substitution filter (with a pattern the
    // body never holds): the length is dropped, so an HTTP/1.1 request gets
    // the body chunked, and an HTTP/1.0 request gets it ended by the close.
    void nginxServesChunkedAndCloseDelimitedBodies_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("framingLine");
        QTest::addColumn<bool>("endsAtClose");
        // Each row runs with its own init() and cleanup(), so the second download starts in a new
        // window.
        QTest::newRow("chunked") << "HTTP/1.1"
                                 << "Transfer-Encoding: chunked" << false;
        QTest::newRow("until the server closes") << "HTTP/1.0"
                                                 << "Connection: close" << true;
    }

    void nginxServesChunkedAndCloseDelimitedBodies()
    {
        QFETCH(QString, version);
        QFETCH(QString, framingLine);
        QFETCH(bool, endsAtClose);
        const QString nginx = serverProgram(QStringLiteral("nginx"));
        if (nginx.isEmpty())
            QSKIP("nginx is not installed");

        TempDir site;
        const std::string data = randomBody(5'000'000 + 77, 77);
        TempDir::write(site.file("data.bin"), data);
        const std::uint16_t port = unusedLoopbackPort();
        ServerProcess http;
        // The substitution filter handles only text/html by default; sub_filter_types * makes it
        // take data.bin too. Without that the response would keep its Content-Length and neither
        // framing would be tested.
        QVERIFY(startNginx(http, nginx, site.path(), port,
                           "listen 127.0.0.1:" + std::to_string(port) + ";\n" +
                               "    location /framed/ {\n      alias " + site.path() +
                               ";\n      sub_filter_types *;\n"
                               "      sub_filter \"never-in-this-body-7f3a9c\" \"\";\n      sub_filter_once off;\n"
                               "    }\n"));

        const std::string path = dir->file("saved.bin");
        // nginx answers an HTTP/1.1 request without Host with 400, so the line is sent for both
        // versions.
        const std::string request = "GET /framed/data.bin " + bytes(version) + "\r\nHost: 127.0.0.1\r\n\r\n";
        const std::string head = download(port, request, path);
        // The chunk may already hold body bytes, so the checks look at the header alone. If no
        // empty line is found, substr keeps everything, and a failure text from download() comes
        // through whole.
        const std::string headEnd = head.substr(0, head.find("\r\n\r\n"));
        QVERIFY2(headEnd.starts_with("HTTP/1.1 200 OK\r\n"), headEnd.c_str()); // nginx's own version either way
        QVERIFY2(headEnd.find(bytes(framingLine)) != std::string::npos, headEnd.c_str());
        QVERIFY2(headEnd.find("Content-Length") == std::string::npos, headEnd.c_str());
        // A body ended by the close has no length to check against, so the message names the size:
        // "Done. The file holds 5000077 bytes." The chunked row expects plain "Done."
        const Strings done{endsAtClose ? "Done. The file holds " + std::to_string(data.size()) + " bytes." : "Done."};
        QCOMPARE(dialogs->messages, done);
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved.size(), data.size());
        QVERIFY(saved == data);
    }

    // nginx's gzip filter: a chunked, gzip-encoded body of several MB, saved
    // decoded with Decode content encoding on, and as sent with it off.
    void nginxGzipBodyIsSavedDecoded_data()
    {
        QTest::addColumn<bool>("decode");
        QTest::newRow("decoded") << true;
        QTest::newRow("as received") << false;
    }

    void nginxGzipBodyIsSavedDecoded()
    {
        QFETCH(bool, decode);
        const QString nginx = serverProgram(QStringLiteral("nginx"));
        if (nginx.isEmpty())
            QSKIP("nginx is not installed");
        TempDir site;
        // Text that compresses about fivefold, as pages do.
        std::string data;
        // Row 13 holds 13 * 7919 % 100003 = 2944. Some 142,000 rows fill the 6,000,000 bytes, so
        // the product stays near 1.1 billion; past about 271,000 rows it would overflow int, so a
        // much larger body needs a wider type.
        for (int line = 0; data.size() < 6'000'000; ++line)
            data += "<tr><td>" + std::to_string(line * 7919 % 100003) + "</td><td>row " + std::to_string(line) +
                    "</td></tr>\n";
        TempDir::write(site.file("page.html"), data);
        const std::uint16_t port = unusedLoopbackPort();
        ServerProcess http;
        QVERIFY(startNginx(http, nginx, site.path(), port,
                           "listen 127.0.0.1:" + std::to_string(port) + ";\n" + "    location /z/ {\n      alias " +
                               site.path() +
                               ";\n      gzip on;\n      gzip_types *;\n      gzip_min_length 0;\n    }\n"));
        // trigger() flips the option, so this relies on decoding being off in a newly opened
        // window, as the other row does. findChild goes by object name and returns null when
        // nothing matches.
        if (decode)
            form->findChild<QAction*>(QStringLiteral("actionDecode"))->trigger();

        const std::string path = dir->file("saved.html");
        // By default nginx compresses only for HTTP/1.1 requests, and only when Accept-Encoding
        // allows gzip.
        const std::string head =
            download(port, "GET /z/page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n", path);
        const std::string headEnd = head.substr(0, head.find("\r\n\r\n"));
        // Shows that nginx did compress; a plain body would pass the decoded row's comparison
        // without any decoding.
        QVERIFY2(headEnd.find("Content-Encoding: gzip") != std::string::npos, headEnd.c_str());
        QVERIFY2(headEnd.find("Transfer-Encoding: chunked") != std::string::npos, headEnd.c_str());
        const std::string saved = TempDir::read(path);
        // Guards the access to the first message below.
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        const std::string& done = dialogs->messages[0];
        if (decode) {
            QVERIFY(saved == data);
            // The compressed size that follows depends on the zlib in use, so the check stops
            // before it.
            QVERIFY2(done.starts_with("Done. The file holds " + std::to_string(data.size()) +
                                      " bytes, decoded (gzip) from "),
                     done.c_str());
        } else {
            QCOMPARE(done, "Done."s);
            // Under half the size, with the two bytes that open a gzip stream, means the body was
            // saved still compressed but with the chunk framing removed.
            QVERIFY(saved.size() < data.size() / 2);
            QVERIFY(saved.starts_with("\x1f\x8b"));
        }
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it, or the
// program does not link.
BRACKENFOLD_QTEST_MAIN(HttpServerTest)
#include "http_server_test.moc"
