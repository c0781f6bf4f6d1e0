#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A program a test starts and ends: a server to talk to. The program's name
// is looked up in PATH. Its standard output is kept in a pipe for
// readLine(); its standard error goes to /dev/null. The destructor ends it
// with SIGTERM (SIGKILL when it does not end within two seconds) and waits.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program could be started.
    bool started() const { return pid_ > 0; }
    // It has not ended yet.
    bool running();
    // The next line of its output, without the line end; nothing when none
    // is complete within the timeout or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Runs a program to its end: its exit status, or -1 when it could not
    // be started or did not exit normally.
    static int run(const std::vector<std::string>& argv);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    bool exited_ = false;
};

// The first program of the list that exists in PATH (or as a path), or "".
std::string findProgram(const std::vector<std::string>& names);
