/*
 * Runs a server program for a test and finds out that it is ready by connecting to it. Starting
 * launches the process and then repeats a TCP or Unix socket probe until one connects, the process
 * ends or the time is up. The nginx helper writes a configuration file first and then goes the
 * same way. The destructor ends whatever still runs.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// PATH is searched first; the two sbin folders are often not in an ordinary user's PATH.
QString serverProgram(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool acceptsOnUnixSocket(const std::string& path)
{
    sockaddr_un a{};
    // The path needs room for a closing zero, which the zeroed struct supplies, so a path that
    // fills sun_path exactly is refused too.
    if (path.size() >= sizeof a.sun_path)
        return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool acceptsOnLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Port 0 lets the kernel choose, and getsockname reads the choice back. The socket never
    // listens and is closed before the return, so a server can then bind the port. 0 means
    // failure.
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

ServerProcess::~ServerProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // The program gets 10 seconds to end by itself before it is killed. The wait after that
    // collects the killed process, so that QProcess is not destroyed while it runs.
    if (!process_.waitForFinished(10000))
        process_.kill();
    process_.waitForFinished(10000);
}

bool ServerProcess::waitUntil(const std::function<bool()>& accepts)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Checked before the probe, so a server that quits at once, say over a bad argument, fails
        // the start without using up the 30 seconds.
        if (process_.state() != QProcess::Running)
            return false;
        if (accepts())
            return true;
        // qWait keeps the event loop running, which lets QProcess notice that the program has
        // ended; a plain sleep would leave its state at Running.
        QTest::qWait(20);
    }
    return false;
}

bool ServerProcess::launch(const QString& path, const QStringList& arguments)
{
    process_.setProgram(path);
    process_.setArguments(arguments);
    // The server's output goes straight to the test's own, so no pipe can fill up and block it.
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start();
    return process_.waitForStarted();
}

bool ServerProcess::start(const QString& path, const QStringList& arguments, std::uint16_t port)
{
    return launch(path, arguments) && waitUntil([port] { return acceptsOnLoopback(port); });
}

bool ServerProcess::startOnUnixSocket(const QString& path, const QStringList& arguments, const std::string& socketPath)
{
    return launch(path, arguments) && waitUntil([socketPath] { return acceptsOnUnixSocket(socketPath); });
}

bool startNginx(ServerProcess& process, const QString& nginx, const std::string& root, std::uint16_t port,
                const std::string& serverBody)
{
    // "daemon off" keeps nginx in the process that QProcess started; a daemon would fork away and
    // look like an early exit. serverBody must listen on `port`, or the wait ends in failure.
    const std::string conf = "daemon off;\nmaster_process off;\npid " + root + "nginx.pid;\nerror_log " + root +
                             "error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
                             "  client_body_temp_path " +
                             root + "t1; proxy_temp_path " + root + "t2;\n  fastcgi_temp_path " + root +
                             "t3; uwsgi_temp_path " + root + "t4;\n  scgi_temp_path " + root +
                             "t5;\n  default_type application/octet-stream;\n  server {\n    " + serverBody +
                             "  }\n}\n";
    {
        // The inner block closes the file, and so flushes it, before nginx reads it.
        QFile file(QString::fromStdString(root + "nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(conf.data(), static_cast<qint64>(conf.size())) != static_cast<qint64>(conf.size()))
            return false;
    }
    return process.start(nginx,
                         {QStringLiteral("-p"), QString::fromStdString(root), QStringLiteral("-e"),
                          QString::fromStdString(root + "error.log"), QStringLiteral("-c"),
                          QString::fromStdString(root + "nginx.conf")},
                         port);
}
