// The Whole loop writing its body into a pipe whose reader reads nothing: the
// write stalls off the window's thread, the window answers, Retrieve ends the
// loop at once, and closing the window does not wait for the write.
#include <QtTest>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/exchange_session.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "test_data.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Script = LoopbackServer::Script;
using Strings = std::vector<std::string>;

namespace {

// The body: far more than a pipe holds. The first chunk carries the header
// and the first part of it, itself more than a pipe holds, so that To new's
// write stalls halfway.
constexpr std::size_t kBodySize = 1'000'000;
constexpr std::size_t kFirstPart = 90'000;

// Counts the ticks of a fast timer, and those that found the session writing:
// ticks that come while a write stalls prove that the window's thread answers.
class Probe {
public:
    explicit Probe(const ExchangeSession& session)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, &session] {
            ++ticks;
            if (session.writing())
                ++writingTicks;
        });
        timer_.start(10);
    }
    int ticks = 0;
    int writingTicks = 0;

private:
    QTimer timer_;
};

} // namespace

class CloseAndStallTest : public FormTestBase {
    Q_OBJECT

    const std::string data = patternBytes(kBodySize, 11, 5);
    std::string fifoPath;
    int fifoFd = -1; // the pipe's read end, held by the test
    int capacity = 0;

    ExchangeSession& session() { return form->session(); }

    // The bytes waiting in the pipe.
    int pipeHolds() const
    {
        int n = -1;
        return ::ioctl(fifoFd, FIONREAD, &n) == 0 ? n : -1;
    }

    // Reads everything the pipe holds now into `got`; true once the writer
    // has closed its end and nothing is left.
    bool drain(std::string& got) const
    {
        std::vector<char> buffer(65536);
        for (;;) {
            const ssize_t n = ::read(fifoFd, buffer.data(), buffer.size());
            if (n > 0)
                got.append(buffer.data(), static_cast<std::size_t>(n));
            else if (n == 0)
                return true;
            else if (errno != EINTR)
                return false; // nothing there now, and a writer holds its end
        }
    }

    // The Whole loop has begun with To new into a pipe that nobody reads: its
    // write fills the pipe and waits.
    void startStalledLoop()
    {
        fifoPath = dir->file("stall.fifo");
        QCOMPARE(::mkfifo(fifoPath.c_str(), 0600), 0);
        // Opened before the save dialog is answered: the write's open finds a reader.
        fifoFd = ::open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifoFd >= 0);
        capacity = ::fcntl(fifoFd, F_GETPIPE_SZ);
        QVERIFY(capacity > 0);
        QVERIFY(static_cast<std::size_t>(capacity) < kFirstPart);

        const std::string first =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n" + data.substr(0, kFirstPart);
        sendOver(Script().waitForHeaderEnd().send(first), "GET /big.bin HTTP/1.0\r\n\r\n");
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        QCOMPARE(session().rcvLength(), static_cast<std::int32_t>(first.size()));

        dialogs->answerPrompt("0");
        dialogs->answerSave(fifoPath);
        ui->whole->click();
        QVERIFY(session().writing());
        QTRY_COMPARE(pipeHolds(), capacity); // the pipe is full: the write waits
        QVERIFY(session().writing());
    }

private slots:
    void init() { QVERIFY(openForm()); }

    void cleanup()
    {
        bool writerGone = true;
        if (fifoFd >= 0) {
            // A write still under way must end before the reader goes: one to a
            // pipe without a reader would end this binary.
            std::string rest;
            writerGone = QTest::qWaitFor([&] { return drain(rest); }, 10000);
            if (writerGone)
                ::close(fifoFd);
            fifoFd = -1;
        }
        BRACKENFOLD_CLOSE_ALL();
        QVERIFY2(writerGone, "the write into the pipe never ended");
    }

    // While the write stalls the window answers; Retrieve ends the loop at
    // once, and the write, once the pipe is read, ends on its own.
    void retrieveEndsTheLoopWhileItsWriteStalls()
    {
        Probe probe(session());
        startStalledLoop();
        if (QTest::currentTestFailed())
            return;
        const int ticks = probe.ticks;
        const int writingTicks = probe.writingTicks;
        QTRY_VERIFY(probe.ticks >= ticks + 20);
        QCOMPARE(probe.writingTicks - writingTicks, probe.ticks - ticks); // the write stalled throughout
        QVERIFY(session().writing());
        QCOMPARE(pipeHolds(), capacity);

        ui->retr->click();
        QVERIFY(ui->whole->isVisible());
        QVERIFY(!session().loopRunning());
        QCOMPARE(session().wholeMode(), 0);
        QVERIFY(!session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        QVERIFY(session().writing()); // the write goes on by itself

        std::string got;
        bool closed = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                closed = closed || drain(got);
                return closed && !session().writing();
            },
            10000));
        QCOMPARE(got.size(), kFirstPart);
        QVERIFY(got == data.substr(0, kFirstPart));
        // The write counts, but the loop's write says nothing of what is still
        // missing, as a loop stopped between chunks says nothing; the loop stays ended.
        QCOMPARE(dialogs->messages, Strings{});
        QCOMPARE(dialogs->errors, Strings{});
        QVERIFY(!session().loopRunning());
        QVERIFY(!session().receiving());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(session().bytesToAppend(), static_cast<std::int32_t>(kBodySize - kFirstPart));
        QCOMPARE(session().appendFileName(), "stall.fifo"s);
    }

    // Closing the window does not wait for the stalled write, and its end,
    // when the pipe is read at last, reaches nobody.
    void closingWhileTheWriteStalls()
    {
        startStalledLoop();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(dialogs->messages.empty());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(form->close());
        QVERIFY2(clock.elapsed() < 1000, std::to_string(clock.elapsed()).c_str());
        QCOMPARE(pipeHolds(), capacity); // still stalled

        std::string got;
        QVERIFY(QTest::qWaitFor([&] { return drain(got); }, 10000));
        QCOMPARE(got.size(), kFirstPart);
        QVERIFY(got == data.substr(0, kFirstPart));
        QTest::qWait(300); // a late report would come now
        QCOMPARE(dialogs->messages, Strings{});
        QCOMPARE(dialogs->errors, Strings{});
        QVERIFY(TempDir::exists(dir->file("Brackenfold.ini")));
        form.reset();
        QCOMPARE(dialogs->messages, Strings{});
    }
};

BRACKENFOLD_QTEST_MAIN(CloseAndStallTest)
#include "close_and_stall_test.moc"
