#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

// A real server program (nginx, tinyproxy, microsocks, python3) started for
// one test on a loopback port and ended with it.

// The program's full path, also from /usr/sbin and /sbin; empty when missing.
QString serverProgram(const QString& name);

// Something accepts TCP connections on 127.0.0.1 at this port now.
bool acceptsOnLoopback(std::uint16_t port);

// A port on 127.0.0.1 that nothing listens on now (the kernel's choice).
std::uint16_t freeLoopbackPort();

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it and waits until it accepts connections on the port (or, with
    // a Unix socket's path, until that socket accepts).
    bool start(const QString& path, const QStringList& arguments, std::uint16_t port);
    bool startOnUnixSocket(const QString& path, const QStringList& arguments, const std::string& socketPath);

private:
    bool launch(const QString& path, const QStringList& arguments);
    bool waitUntil(const std::function<bool()>& accepts);
    QProcess process_;
};

// nginx in one process, in the foreground, everything it writes inside root
// (a folder path ending in "/"), with one server block of this body (its
// listen line included); waits until the port accepts.
bool startNginx(ServerProcess& process, const QString& nginx, const std::string& root, std::uint16_t port,
                const std::string& serverBody);
