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
#include "temp_dir.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port that nobody listens on right now (the kernel's pick).
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The whole way against an HTTP server this project did not write.
class HttpServerTest : public QObject {
    Q_OBJECT
private slots:
    void wholeLoopSavesTheServedFile()
    {
        QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python))
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");

        TempDir served;
        std::string data(345'678, '\0');
        std::mt19937 rng(4242);
        for (char& c : data)
            c = static_cast<char>(rng());
        TempDir::write(served.file("data.bin"), data);

        const std::uint16_t port = freePort();
        QVERIFY(port != 0);
        QProcess http;
        http.setProgram(python);
        http.setArguments({QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                           QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"),
                           QString::fromStdString(served.path())});
        http.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        http.start();
        QVERIFY(http.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(http.state() != QProcess::Running || accepts(port), 30000);
        QCOMPARE(http.state(), QProcess::Running);

        TempDir app;
        ScriptedDialogs dialogs;
        {
            TForm1 form(app.path(), dialogs);
            QVERIFY(showWindow(form));
            dialogs.clear();

            form.server->setEditText(QStringLiteral("127.0.0.1"));
            form.port->setValue(port);
            form.konekt->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form.connectUnderWay(), 30000);
            form.method->setText(QStringLiteral("GET"));
            form.file->setEditText(QStringLiteral("/data.bin"));
            form.http->setText(QStringLiteral("HTTP/1.0"));
            form.prep->click();
            QVERIFY(form.rq->text().starts_with("GET /data.bin HTTP/1.0\r\n"));
            form.snd->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form.sendUnderWay(), 30000);
            QVERIFY(dialogs.messages.empty());

            form.retr->click();
            QTRY_COMPARE_WITH_TIMEOUT(form.state().receiving, 0, 20000);
            QVERIFY(form.resp->text().starts_with("HTTP/1.0 200"));

            const std::string path = app.file("saved.bin");
            dialogs.answerPrompt("0");
            dialogs.answerSave(path);
            form.whole->click();
            QCOMPARE(dialogs.savesSeen.at(0).fileName, "data.bin"s);
            QTRY_VERIFY_WITH_TIMEOUT(!form.tt->isActive() && form.whole->isVisible() && form.state().receiving == 0,
                                     120000);
            QCOMPARE(dialogs.messages, Strings{"Done."});
            const std::string saved = TempDir::read(path);
            QCOMPARE(saved.size(), data.size());
            QVERIFY(saved == data);
            QVERIFY(dialogs.unexpected.empty());
        }

        http.terminate();
        if (!http.waitForFinished(10000))
            http.kill();
    }
};

BRACKENFOLD_QTEST_MAIN(HttpServerTest)
#include "http_server_test.moc"
