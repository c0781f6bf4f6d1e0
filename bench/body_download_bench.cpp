// A large body over loopback by the Whole loop at pause 0, through the real
// window, beside curl fetching the same URL from the same server in the same
// run: throughput of both, their ratio, the window's peak resident memory
// growth and the saved file's SHA-256 against the served one. Five framings:
// a Content-Length ("plain"), chunked, the Content-Length body over TLS
// ("tls"), from a server whose throwaway CA both the window and curl trust, and
// "gzip": text of the same size sent gzip-encoded and chunked, saved decoded by
// the window (Decode content encoding) and by curl --compressed; and
// "socks5": the Content-Length body through microsocks (names resolved by the
// proxy), beside curl --socks5-hostname through the same proxy; and "h2": the
// same body as a file from nghttpd over TLS, the window with "HTTP/2 when
// offered" (its ALPN picks h2), beside curl --http2 against the same server.
//
// Then recording's cost: the plain row with the history off and on
// (BENCH_HISTORY_CONTROL=1: off both times, the method's own spread).
//
// usage: body_download_bench [MiB=100] [runs=3] [framing|history]
// With a framing's name, only its rows are run; with "history", only the
// recording rows. BENCH_FRAMES=<file> writes the
// frame log of the window's last HTTP/2 connection there.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The
// servers are child processes, so their buffers do not count as the window's
// memory.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <zlib.h>

#include "core/dialogs.h"
#include "exchange/exchange_recorder.h"
#include "exchange/exchange_session.h"
#include "form_controls.h"
#include "protocol/frame_log.h"
#include "tls_test_certs.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the Whole prompt with 0 and the save dialog with a fixed path.
class LoopDialogs final : public Dialogs {
public:
    std::string path;
    std::vector<std::string> messages;
    void message(const std::string& text) override { messages.push_back(text); }
    void error(const std::string& text) override { messages.push_back("error: " + text); }
    std::optional<std::string> prompt(const std::string&, const std::string&, const std::string&, int) override
    {
        return std::string("0");
    }
    bool ask(const std::string&) override { return false; }
    bool save(FileDialogData& d) override
    {
        d.fileName = path;
        return true;
    }
    bool open(FileDialogData& d) override { return save(d); }
    void about(const std::string&) override {}
    void showText(const std::string&, const std::string&) override {}
};

// One accepted connection, plain or TLS: what the server reads and writes.
class Peer {
public:
    Peer(int fd, SSL_CTX* tls) : fd_(fd)
    {
        if (tls == nullptr)
            return;
        ssl_ = SSL_new(tls);
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1 || SSL_accept(ssl_) != 1)
            failed_ = true;
    }
    ~Peer()
    {
        if (ssl_ != nullptr) {
            if (!failed_)
                SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        // The request has been read whole, so the close is a plain FIN after
        // the data; the window keeps its end open until its next Connect.
        ::shutdown(fd_, SHUT_WR);
        ::close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return !failed_; }

    long read(char* p, std::size_t n)
    {
        if (ssl_ != nullptr)
            return SSL_read(ssl_, p, static_cast<int>(n));
        return ::recv(fd_, p, n, 0);
    }

    bool writeAll(const char* p, std::size_t n)
    {
        while (n > 0) {
            long w = 0;
            if (ssl_ != nullptr) {
                w = SSL_write(ssl_, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
            } else {
                w = ::send(fd_, p, n, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
            }
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
};

// The server: one connection at a time; "/plain" with a Content-Length,
// "/chunked" in chunks of changing sizes (8 to 64 KiB, as servers write them).
// With tls, every connection is a TLS session.
[[noreturn]] void serve(int listenFd, const std::string& servedPath, const std::string& gzipPath, SSL_CTX* tls)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        Peer peer(fd, tls);
        if (!peer.ok())
            continue;
        std::string request;
        char c[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const long r = peer.read(c, sizeof c);
            if (r <= 0)
                break;
            request.append(c, static_cast<std::size_t>(r));
        }
        const bool gzip = request.find("/gzip") != std::string::npos;
        const bool chunked = gzip || request.find("/chunked") != std::string::npos;
        const std::string& path = gzip ? gzipPath : servedPath;
        std::ifstream in(path, std::ios::binary);
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
        std::string head = "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: application/octet-stream\r\n";
        if (gzip)
            head += "Content-Encoding: gzip\r\n";
        head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(size) + "\r\n\r\n";
        bool ok = peer.writeAll(head.data(), head.size());
        std::size_t n = 0;
        while (ok && in) {
            const std::size_t want = chunked ? 8192 * (1 + n++ % 8) : buffer.size();
            in.read(buffer.data(), static_cast<std::streamsize>(want));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0)
                break;
            if (chunked) {
                char line[32];
                const int len = std::snprintf(line, sizeof line, "%zx\r\n", got);
                ok = peer.writeAll(line, static_cast<std::size_t>(len)) && peer.writeAll(buffer.data(), got) &&
                     peer.writeAll("\r\n", 2);
            } else {
                ok = peer.writeAll(buffer.data(), got);
            }
        }
        if (ok && chunked)
            peer.writeAll("0\r\n\r\n", 5);
    }
}

// A listening socket on 127.0.0.1 and a child process serving it; false when
// either could not be made.
bool startServer(const std::string& servedPath, const std::string& gzipPath, SSL_CTX* tls, std::uint16_t& port,
                 pid_t& child)
{
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 8) != 0 || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    port = ntohs(addr.sin_port);
    child = ::fork();
    if (child == 0)
        serve(listenFd, servedPath, gzipPath, tls);
    ::close(listenFd);
    return child > 0;
}

// The server side of TLS with the throwaway CA's certificate for 127.0.0.1.
SSL_CTX* serverContext(const TlsTestCerts& certs)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const auto kind = TlsTestCerts::Kind::Valid;
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, certs.certFile(kind).c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, certs.keyFile(kind).c_str(), SSL_FILETYPE_PEM) != 1)
        return nullptr;
    return ctx;
}

std::string sha256(const std::string& path)
{
    const std::string cmd = "sha256sum '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "?";
    char out[128] = {};
    const bool read = std::fgets(out, sizeof out, p) != nullptr;
    ::pclose(p);
    return read ? std::string(out, 64) : "?";
}

long statusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

// Lets the peak resident size start again from the current one.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the event loop until the condition holds (checked every millisecond by
// a timer); returns the longest time between two checks, in ms: how long the
// window's thread left a timer waiting meanwhile.
double waitUntil(const std::function<bool()>& condition)
{
    QEventLoop loop;
    QTimer poll;
    auto last = Clock::now();
    double longest = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (condition())
            loop.quit();
    });
    poll.start(1);
    if (!condition())
        loop.exec();
    return longest;
}

// CPU seconds of this process so far, all its threads (the receive workers too).
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double seconds = 0;
    double ownSeconds = 0;       // curl: its time_total, without starting the process
    double longestSilenceMs = 0; // window: the longest a 1 ms timer waited during the loop
    double cpu = 0;
    long peakGrowthKiB = 0;
    std::string sha;
    std::string message;
    std::string httpVersion; // as curl's http_version gives it: "1.1", "2"
};

// socksPort: through microsocks on that port (names resolved by it); 0: straight.
// h2: "HTTP/2 when offered" chosen in the Connection menu; else HTTP/1.1.
Figures byWindow(TForm1& form, LoopDialogs& dialogs, std::uint16_t port, const std::string& what, bool tls,
                 const std::string& path, bool decode, std::uint16_t socksPort, bool h2)
{
    QAction* protocol =
        form.findChild<QAction*>(h2 ? QStringLiteral("actionHttp2WhenOffered") : QStringLiteral("actionHttp11"));
    if (protocol == nullptr) {
        Figures none;
        none.message = "the Connection menu has no protocol choice";
        return none;
    }
    protocol->trigger();
    form.session().setDecoding(decode);
    ProxySetting proxy;
    if (socksPort != 0)
        proxy = ProxySetting{ProxySetting::Kind::Socks5, "127.0.0.1", socksPort, {}, true};
    form.session().setProxy(proxy);
    std::filesystem::remove(path);
    dialogs.path = path;
    dialogs.messages.clear();
    resetPeak();
    const long before = statusKiB("VmRSS:");
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    FormControls ui(form);
    ExchangeSession& session = form.session();
    ui.server->setEditText(QStringLiteral("127.0.0.1"));
    ui.tls->setChecked(tls);
    ui.port->setValue(port);
    ui.konekt->click();
    waitUntil([&] { return !session.connecting(); });
    const bool spokeHttp2 = session.speaksHttp2();
    ui.rq->setText("GET /" + what + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ui.snd->click();
    waitUntil([&] { return !session.sending(); });
    ui.retr->click();
    waitUntil([&] { return !session.receiving(); });
    ui.whole->click();
    const double silence = waitUntil([&] { return !ui.tt->isActive() && !session.receiving() && !session.writing(); });
    Figures f;
    f.longestSilenceMs = silence;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpu = cpuSeconds() - cpu0;
    f.peakGrowthKiB = statusKiB("VmHWM:") - before;
    f.sha = sha256(path);
    f.message = dialogs.messages.empty() ? "(none)" : dialogs.messages.back();
    f.httpVersion = spokeHttp2 ? "2" : "1.1";
    if (const char* dump = std::getenv("BENCH_FRAMES"); dump && session.frameLog())
        std::ofstream(dump) << session.frameLog()->text();
    return f;
}

// caFile empty: plain HTTP; else HTTPS trusting that CA. h2: --http2 (ALPN
// offers h2 first).
Figures byCurl(std::uint16_t port, const std::string& what, const std::string& caFile, const std::string& path,
               bool compressed, std::uint16_t socksPort, bool h2)
{
    std::filesystem::remove(path);
    const std::string scheme = caFile.empty() ? "http" : "https";
    const std::string trust = caFile.empty() ? "" : "--cacert '" + caFile + "' ";
    // curl's own total (from its start of the transfer, without the process's
    // start) and the HTTP version it spoke are printed on its standard output.
    const std::string socks =
        socksPort != 0 ? "--socks5-hostname 127.0.0.1:" + std::to_string(socksPort) + " " : std::string();
    const std::string cmd = std::string("curl -s ") + (compressed ? "--compressed " : "") + (h2 ? "--http2 " : "") +
                            "-w '%{time_total} %{http_version}' " + socks + trust + "-o '" + path + "' " + scheme +
                            "://127.0.0.1:" + std::to_string(port) + "/" + what;
    const auto t0 = Clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    char out[64] = {};
    const bool read = p != nullptr && std::fgets(out, sizeof out, p) != nullptr;
    const int rc = p != nullptr ? ::pclose(p) : -1;
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    char* version = out;
    f.ownSeconds = read ? std::strtod(out, &version) : 0;
    f.httpVersion = std::string(version + std::strspn(version, " "));
    f.sha = sha256(path);
    f.message = rc == 0 && read ? "ok" : "curl failed";
    return f;
}

// A port on 127.0.0.1 that nothing listens on now (the kernel's choice); 0
// when none could be had.
std::uint16_t freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (probe >= 0)
        ::close(probe);
    return bound ? ntohs(addr.sin_port) : 0;
}

// Runs argv (its program's full path first) as a child, its output sent to
// /dev/null, and waits until it accepts on the port: the port, or 0 when it
// ended or did not listen within 5 s.
std::uint16_t startListener(const std::vector<std::string>& argv, std::uint16_t port, pid_t& child)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (child < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    for (int tries = 0; tries < 500; ++tries) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0)
            ::close(fd);
        if (up)
            return port;
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;
            return 0;
        }
        ::usleep(10000);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    child = -1;
    return 0;
}

// The program's full path from the usual folders (/usr/sbin is often not in
// PATH); empty when it is not installed.
std::string findProgram(const std::string& name)
{
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/", "/sbin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// microsocks on a free loopback port, as a child; 0 when it is missing or
// did not start.
std::uint16_t startSocksProxy(pid_t& child)
{
    const std::string program = findProgram("microsocks");
    const std::uint16_t port = freePort();
    if (program.empty() || port == 0)
        return 0;
    return startListener({program, "-i", "127.0.0.1", "-p", std::to_string(port)}, port, child);
}

// nghttpd over TLS on a free loopback port, serving docroot, with the
// throwaway CA's certificate for 127.0.0.1; 0 when it did not start.
std::uint16_t startNghttpd(const std::string& program, const std::string& docroot, const TlsTestCerts& certs,
                           pid_t& child)
{
    const std::uint16_t port = freePort();
    if (port == 0)
        return 0;
    const auto kind = TlsTestCerts::Kind::Valid;
    return startListener(
        {program, "-a", "127.0.0.1", "-d", docroot, std::to_string(port), certs.keyFile(kind), certs.certFile(kind)},
        port, child);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    char pattern[] = "/tmp/bf-body-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = std::string(pattern) + "/";
    const std::string served = dir + "served.bin";
    {
        // Random bytes: zero bytes and line breaks everywhere, as in any binary download.
        std::ofstream out(served, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t m = 0; m < mib; ++m) {
            for (char& c : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                c = static_cast<char>(x >> 24);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out.flush())
            return 1;
    }
    const std::string servedSha = sha256(served);
    // Text of the same size that compresses about fivefold, as pages do, and its gzip form
    // (made only when the gzip rows run).
    const std::string text = dir + "text.txt";
    const std::string gzipped = dir + "text.gz";
    if (only.empty() || only == "gzip") {
        std::ofstream out(text, std::ios::binary);
        gzFile gz = gzopen(gzipped.c_str(), "wb6");
        std::string rows;
        std::uint64_t line = 0;
        for (std::size_t written = 0; written < mib * 1048576;) {
            rows.clear();
            for (; rows.size() < 65536; ++line)
                rows += "<tr><td>" + std::to_string(line * 7919 % 100003) + "</td><td>row " + std::to_string(line) +
                        "</td></tr>\n";
            rows.resize(std::min(rows.size(), mib * 1048576 - written));
            out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
            if (gz == nullptr ||
                gzwrite(gz, rows.data(), static_cast<unsigned>(rows.size())) != static_cast<int>(rows.size()))
                return 1;
            written += rows.size();
        }
        if (!out.flush() || gzclose(gz) != Z_OK)
            return 1;
    }
    const std::string textSha = std::filesystem::exists(text) ? sha256(text) : std::string();

    // Both the window and curl trust the throwaway CA; set before any thread starts.
    const TlsTestCerts certs;
    certs.trust();
    SSL_CTX* tlsContext = serverContext(certs);
    std::uint16_t port = 0;
    std::uint16_t tlsPort = 0;
    pid_t server = -1;
    pid_t tlsServer = -1;
    if (tlsContext == nullptr || !startServer(served, gzipped, nullptr, port, server) ||
        !startServer(served, gzipped, tlsContext, tlsPort, tlsServer))
        return 1;
    pid_t socksProxy = -1;
    const std::uint16_t socksPort = startSocksProxy(socksProxy);
    if (socksPort == 0)
        std::printf("microsocks is missing or did not start: no socks5 rows\n");
    // The same body as a file in nghttpd's own fresh document root.
    const std::string nghttpd = findProgram("nghttpd");
    const std::string docroot = dir + "h2root";
    pid_t h2Server = -1;
    std::uint16_t h2Port = 0;
    std::error_code copied;
    if (nghttpd.empty()) {
        std::printf("nghttpd is missing (Debian: nghttp2-server): no h2 rows\n");
    } else if (!std::filesystem::create_directory(docroot, copied) ||
               !std::filesystem::copy_file(served, docroot + "/body.bin", copied)) {
        std::printf("nghttpd's document root could not be made (%s): no h2 rows\n", copied.message().c_str());
    } else if ((h2Port = startNghttpd(nghttpd, docroot, certs, h2Server)) == 0) {
        std::printf("nghttpd did not start: no h2 rows\n");
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    LoopDialogs dialogs;
    auto form = std::make_unique<TForm1>(dir, dialogs);
    // A history to record into, off but for the rows that measure it.
    const std::string history = dir + "history.sqlite";
    form->setHistory(history);
    form->setRecording(false);
    if (!std::getenv("BENCH_HIDDEN"))
        form->show();

    std::printf("body: %zu MiB, SHA-256 %s\n", mib, servedSha.c_str());
    std::printf("| framing | run | curl s | curl's own s | curl MB/s | window s | window CPU s | window MB/s | ratio | "
                "ratio to curl's own | loop's longest silence ms | peak RSS growth MiB | SHA-256 equal | message |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    const double megabytes = static_cast<double>(mib) * 1048576.0 / 1e6;
    bool allEqual = true;
    struct Framing {
        const char* name;
        const char* path;
        bool tls;
        bool gzip;
        bool socks = false;
        bool h2 = false;
    };
    for (const Framing& framing :
         {Framing{"plain", "plain", false, false}, Framing{"chunked", "chunked", false, false},
          Framing{"tls", "plain", true, false}, Framing{"gzip", "gzip", false, true},
          Framing{"socks5", "plain", false, false, true}, Framing{"h2", "body.bin", true, false, false, true}}) {
        if ((framing.socks && socksPort == 0) || (framing.h2 && h2Port == 0) || (!only.empty() && only != framing.name))
            continue;
        const std::uint16_t p = framing.h2 ? h2Port : framing.tls ? tlsPort : port;
        const std::uint16_t viaSocks = framing.socks ? socksPort : 0;
        const std::string& expected = framing.gzip ? textSha : servedSha;
        for (int run = 1; run <= runs; ++run) {
            const Figures c = byCurl(p, framing.path, framing.tls ? certs.caFile() : "", dir + "curl.bin", framing.gzip,
                                     viaSocks, framing.h2);
            const Figures w = byWindow(*form, dialogs, p, framing.path, framing.tls, dir + "window.bin", framing.gzip,
                                       viaSocks, framing.h2);
            const bool equal = w.sha == expected && c.sha == expected;
            // The h2 row counts only when both really spoke HTTP/2.
            const std::string spoke = "window HTTP/" + w.httpVersion + ", curl HTTP/" + c.httpVersion + "; ";
            const bool protocolsRight = !framing.h2 || (w.httpVersion == "2" && c.httpVersion == "2");
            allEqual = allEqual && equal && protocolsRight;
            const std::string message = (framing.h2 ? spoke : std::string()) + w.message;
            std::printf("| %s | %d | %.3f | %.3f | %.0f | %.3f | %.3f | %.0f | %.2f | %.2f | %.1f | %.1f | %s | %s |\n",
                        framing.name, run, c.seconds, c.ownSeconds, megabytes / c.seconds, w.seconds, w.cpu,
                        megabytes / w.seconds, c.seconds / w.seconds, c.ownSeconds / w.seconds, w.longestSilenceMs,
                        static_cast<double>(w.peakGrowthKiB) / 1024.0, equal ? "yes" : "NO", message.c_str());
            std::fflush(stdout);
        }
    }
    // Recording's cost: the plain row with the history off and on, run by
    // run, in turn first and second; before each, a user's pause in which the
    // history copies its log into its file.
    if (only.empty() || only == "history") {
        waitUntil([&] { return form->historyReady(); });
        std::printf("\n| run | window s, recording off | window s, recording on | cost %% | CPU s off | CPU s on | "
                    "history files MB | SHA-256 equal |\n|---|---|---|---|---|---|---|---|\n");
        std::vector<double> offSeconds, onSeconds, paired;
        // BENCH_HISTORY_CONTROL=1: "on" records nothing either, which shows
        // how far two sets of the same runs differ on this machine.
        const bool control = std::getenv("BENCH_HISTORY_CONTROL") != nullptr;
        auto once = [&](bool record) {
            const auto pause = Clock::now() + std::chrono::milliseconds(ExchangeRecorder::kQuietMs + 500);
            waitUntil([&] { return Clock::now() >= pause; });
            form->setRecording(record && !control);
            const Figures f = byWindow(*form, dialogs, port, "plain", false, dir + "window.bin", false, 0, false);
            form->setRecording(false);
            return f;
        };
        for (int run = 1; run <= runs; ++run) {
            Figures off, on;
            if (run % 2 == 1) {
                off = once(false);
                on = once(true);
            } else {
                on = once(true);
                off = once(false);
            }
            std::uintmax_t kept = 0;
            for (const char* suffix : {"", "-wal"}) {
                std::error_code ec;
                const std::uintmax_t size = std::filesystem::file_size(history + suffix, ec);
                kept += ec ? 0 : size;
            }
            offSeconds.push_back(off.seconds);
            onSeconds.push_back(on.seconds);
            paired.push_back(on.seconds / off.seconds - 1.0);
            const bool equal = off.sha == servedSha && on.sha == servedSha;
            allEqual = allEqual && equal && form->historyReady();
            std::printf("| %d | %.3f | %.3f | %.1f | %.3f | %.3f | %.1f | %s |\n", run, off.seconds, on.seconds,
                        100.0 * (on.seconds / off.seconds - 1.0), off.cpu, on.cpu, static_cast<double>(kept) / 1e6,
                        equal ? "yes" : "NO");
            std::fflush(stdout);
        }
        // Single runs swing by more than the cost: the medians say it.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("medians: off %.3f s, on %.3f s, cost %.1f %%; median of the runs' own costs %.1f %%%s\n",
                    median(offSeconds), median(onSeconds), 100.0 * (median(onSeconds) / median(offSeconds) - 1.0),
                    100.0 * median(paired), control ? " (control: nothing recorded)" : "");
    }
    form.reset();
    for (const pid_t child : {server, tlsServer, socksProxy, h2Server}) {
        if (child <= 0)
            continue;
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    SSL_CTX_free(tlsContext);
    // The history's last writes may still be finishing on their own thread.
    std::error_code removed;
    std::filesystem::remove_all(dir, removed);
    return allEqual ? 0 : 1;
}
