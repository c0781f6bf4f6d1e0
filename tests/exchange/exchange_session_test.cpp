/*
 * Drives an ExchangeSession through its click methods over a scripted peer, scripted dialogs and a
 * recording listener. A test queues the peer's pieces and the dialog answers, clicks, then pumps
 * the event loop with waitUntil until a state getter such as writing() or sending() says the work
 * is over, and then checks files, notices and sent bytes. Two tests save into a FIFO in place of a
 * plain file, so that a write stays half done for as long as the test leaves the FIFO undrained.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "session_harness.h"

namespace {

std::string lengthResponse(const std::string& body)
{
    // The length is counted from the body, so the response is whole by its own header: "hello"
    // gives Content-Length: 5.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A FIFO with a reader that reads only when told: writes into it stall once
// its buffer is full, as on a disk that stopped answering.
class StalledFifo {
public:
    explicit StalledFifo(std::string path) : path_(std::move(path))
    {
        ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
        // Opened without blocking, the read end succeeds at once though no writer exists yet; a
        // blocking open would wait here for one. It also keeps the read in drain() from waiting on
        // an empty FIFO.
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~StalledFifo()
    {
        if (reader_ >= 0)
            ::close(reader_);
    }
    bool ok() const { return ok_ && reader_ >= 0; }
    // The writer has begun: bytes wait in the FIFO.
    bool waitWriting()
    {
        // Polling takes nothing out of the FIFO, so a stalled writer stays stalled. After ten
        // seconds without a byte the result is false.
        pollfd p{reader_, POLLIN, 0};
        return ::poll(&p, 1, 10000) == 1;
    }
    // Reads what has arrived; the writer may go on.
    std::size_t drain()
    {
        char buffer[65536];
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            // Zero means that no writer holds the FIFO open, and a negative result is mostly
            // EAGAIN, an open writer with nothing waiting. Neither proves that the writer has
            // finished, so callers drain repeatedly and add up the totals.
            if (n <= 0)
                return total;
            total += static_cast<std::size_t>(n);
        }
    }

private:
    std::string path_;
    bool ok_ = false;
    int reader_ = -1;
};

} // namespace

TEST(ExchangeSession, ToNewReadsTheHeaderFromTheBytesAndWritesTheBody)
{
    SessionHarness h;
    h.peer->add(lengthResponse("hello"));
    ASSERT_TRUE(h.retrieve());
    ASSERT_EQ(h.listener.chunks.size(), 1u);
    // A longer file of the same name is replaced, not appended to.
    const std::string path = h.dir.file("body.bin");
    // Were the file not cut to nothing first, the read below would give "hello" followed by the
    // tail of this text.
    TempDir::write(path, "an older and longer body");
    h.dialogs.answerSave(path);
    h.session->toNewClicked("/x/body.bin");
    ASSERT_TRUE(waitUntil([&] { return !h.session->writing(); }));
    EXPECT_EQ(TempDir::read(path), "hello");
    ASSERT_EQ(h.listener.notices.size(), 1u);
    EXPECT_EQ(h.listener.notices[0].text, "Done.");
    EXPECT_TRUE(h.listener.notices[0].error);
    ASSERT_EQ(h.dialogs.savesSeen.size(), 1u);
    EXPECT_EQ(h.dialogs.savesSeen[0].fileName, "body.bin");
    EXPECT_EQ(h.session->saveDialog().initialDir, h.dir.path());
}

TEST(ExchangeSession, ToNewRefusesAChunkWithoutAWholeHeader)
{
    SessionHarness h;
    // The header stops after one line end, without the blank line that would close it, so there is
    // no place where a body could begin.
    h.peer->add("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n");
    ASSERT_TRUE(h.retrieve());
    h.session->toNewClicked("/x/body.bin");
    // Checked without running the event loop: the refusal must be complete when the click returns.
    EXPECT_FALSE(h.session->writing());
    EXPECT_EQ(h.listener.texts(), std::vector<std::string>{"Error in header!"});
    // No save answer was queued, so a save dialog would be recorded as unexpected. The refusal
    // therefore has to come before the user is asked for a file.
    EXPECT_TRUE(h.dialogs.unexpected.empty());
}

TEST(ExchangeSession, WholeLoopCompletesEachFraming)
{
    struct Case {
        const char* name;
        // What the peer hands over, one piece per receive; an empty piece stands for the peer
        // closing the connection.
        std::vector<std::string> pieces;
        std::string body;
        std::string last;
    };
    const std::string body = "0123456789abcdefghij";
    // Each case delivers the same 20 bytes. By length they come as 5 + 8 + 7; chunked as 5 and
    // hexadecimal f, which is 15, then the zero chunk that ends the body; without a length as 10 +
    // 10, where only the close tells the end.
    const std::vector<Case> cases = {
        {"length", {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n01234", "56789abc", "defghij"}, body, "Done."},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n", "f\r\n56789abcdefghij\r\n",
          "0\r\n\r\n"},
         body,
         "Done."},
        {"close", {"HTTP/1.0 200 OK\r\n\r\n0123456789", "abcdefghij", ""}, body, "Done. The file holds 20 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        for (const std::string& piece : c.pieces)
            h.peer->add(piece);
        // Takes the first piece only, the one with the header; the loop has to fetch the others
        // itself.
        ASSERT_TRUE(h.retrieve());
        const std::string path = h.dir.file("whole.bin");
        // The prompt asks for the pause between two chunks; "0" lets the loop go on without
        // waiting.
        h.dialogs.answerPrompt(std::string("0"));
        h.dialogs.answerSave(path);
        h.session->wholeClicked("/whole.bin");
        // Both parts are needed: the loop's end and the file write are separate states, and the
        // file is read right after this.
        ASSERT_TRUE(waitUntil([&] { return h.listener.loopEnds > 0 && !h.session->writing(); }));
        EXPECT_FALSE(h.session->loopRunning());
        EXPECT_EQ(TempDir::read(path), c.body);
        ASSERT_FALSE(h.listener.notices.empty());
        EXPECT_EQ(h.listener.notices.back().text, c.last);
        EXPECT_EQ(h.session->wholeMode(), 0);
        EXPECT_TRUE(h.dialogs.unexpected.empty());
    }
}

TEST(ExchangeSession, WholeLoopEndsWhenThePeerClosesBeforeTheBodyIsWhole)
{
    SessionHarness h;
    // Ten bytes are announced and four arrive before the close, so six are missing; the last
    // notice must name that number.
    h.peer->add("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123");
    h.peer->add("");
    ASSERT_TRUE(h.retrieve());
    h.dialogs.answerPrompt(std::string("0"));
    h.dialogs.answerSave(h.dir.file("cut.bin"));
    h.session->wholeClicked("/cut.bin");
    ASSERT_TRUE(waitUntil([&] { return h.listener.loopEnds > 0; }));
    EXPECT_EQ(TempDir::read(h.dir.file("cut.bin")), "0123");
    ASSERT_FALSE(h.listener.notices.empty());
    EXPECT_TRUE(h.listener.notices.back().error);
    EXPECT_NE(h.listener.notices.back().text.find("6"), std::string::npos) << h.listener.notices.back().text;
    // The missing six are given up when the peer closes. After a Stop, by contrast, the count is
    // kept, as RetrieveEndsALoopWhoseWriteStalls checks.
    EXPECT_EQ(h.session->bytesToAppend(), 0);
}

TEST(ExchangeSession, AConnectWhoseFirstStepFailsConnectsNothing)
{
    // Both ways to connect share the rule that a failed first step stops everything after it: no
    // look-up, no composed request, no chain left running.
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "C-P-S-R" : "Connect");
        SessionHarness h;
        // Atomic, so that the count holds even when the resolver is called on another thread.
        std::atomic<int> lookUps{0};
        h.session->setResolver([&](const std::string&, std::uint16_t) {
            ++lookUps;
            return std::vector<SocketAddress>{};
        });
        int composed = 0;
        h.listener.compose = [&] {
            ++composed;
            return Result<OutgoingRequest>(OutgoingRequest{});
        };
        auto read = [] {
            ConnectInput in;
            in.server = "127.0.0.1";
            in.port = 9;
            // This step stands in for saving the settings before the connection is made; its
            // failure carries two texts, of which the listener is given the first with a full stop
            // added.
            in.first = [] { return Result<void>(Error{"Unable to write to /gone/Brackenfold.ini", "No such file"}); };
            return in;
        };
        if (chain)
            h.session->chainClicked(read);
        else
            h.session->connectClicked(read);
        EXPECT_TRUE(h.session->connecting()); // the write runs off this thread
        ASSERT_TRUE(waitUntil([&] { return !h.session->connecting(); }));
        EXPECT_EQ(h.listener.failures, std::vector<std::string>{"Unable to write to /gone/Brackenfold.ini."});
        EXPECT_TRUE(h.listener.notices.empty());
        EXPECT_EQ(lookUps.load(), 0);
        EXPECT_EQ(composed, 0);
        EXPECT_FALSE(h.session->chainRunning());
    }
}

TEST(ExchangeSession, SendReadsTheContentFileOffTheWindowThread)
{
    SessionHarness h;
    const std::string file = h.dir.file("content.bin");
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // end at the leading zero byte and be empty.
    TempDir::write(file, std::string("\0\x01\xff", 3));
    OutgoingRequest request{"POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\n", true, file};
    h.session->sendClicked([&] { return request; });
    ASSERT_TRUE(waitUntil([&] { return !h.session->sending(); }));
    EXPECT_TRUE(h.listener.notices.empty());
    // The file's bytes follow the request text directly and unchanged, zero byte and 0xff
    // included.
    EXPECT_EQ(h.peer->sent(), request.text + std::string("\0\x01\xff", 3));
}

TEST(ExchangeSession, SendRefusalsAreReportedAsErrors)
{
    struct Case {
        const char* name;
        std::size_t textSize;
        std::string expected;
    };
    // The limit is 40 * 1024 = 40960 bytes, so 40961 is the smallest size that is refused.
    for (const Case& c : {Case{"too large", 40961, "Cannot send more than 40KB!"}}) {
        SCOPED_TRACE(c.name);
        SessionHarness h;
        OutgoingRequest request{std::string(c.textSize, 'x'), false, {}};
        h.session->sendClicked([&] { return request; });
        ASSERT_TRUE(waitUntil([&] { return !h.session->sending(); }));
        ASSERT_EQ(h.listener.notices.size(), 1u);
        EXPECT_EQ(h.listener.notices[0].text, c.expected);
        EXPECT_TRUE(h.listener.notices[0].error);
        // The refusal covers the whole request: no first part of it may reach the peer.
        EXPECT_EQ(h.peer->sent(), "");
    }
}

TEST(ExchangeSession, RetrieveEndsALoopWhoseWriteStalls)
{
    SessionHarness h;
    StalledFifo fifo(h.dir.file("fifo"));
    ASSERT_TRUE(fifo.ok());
    // More than the 65536 bytes a Linux pipe holds by default, so the write cannot finish until
    // the test drains the FIFO.
    const std::string body(90000, 'b');
    // The announced length is larger than the body given, so the loop would still want more after
    // this write.
    h.peer->add("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + body);
    ASSERT_TRUE(h.retrieve());
    h.dialogs.answerPrompt(std::string("0"));
    h.dialogs.answerSave(h.dir.file("fifo"));
    h.session->wholeClicked("/fifo");
    // The write fills the FIFO and waits; the session answers meanwhile.
    ASSERT_TRUE(h.session->writing());
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.session->writing());
    h.session->retrieveClicked(); // Stop
    // These four checks run before any further event is processed, so Stop must end the loop
    // within the click, even though the write is still stuck.
    EXPECT_EQ(h.listener.loopEnds, 1);
    EXPECT_EQ(h.session->wholeMode(), 0);
    EXPECT_FALSE(h.session->loopRunning());
    EXPECT_FALSE(h.session->receiving());
    // Once the disk answers, the write's outcome counts; what is still missing
    // is not told, as the loop would not have told it.
    std::size_t drained = 0;
    // The condition does work too: each pass empties the FIFO, which lets the writer continue, and
    // then runs the event loop so that the write's completion can arrive.
    ASSERT_TRUE(waitUntil([&] {
        drained += fifo.drain();
        return !h.session->writing();
    }));
    // The last bytes may have been written after the final drain inside the condition, so they are
    // collected here before the total is compared.
    drained += fifo.drain();
    EXPECT_EQ(drained, body.size());
    EXPECT_FALSE(h.session->loopRunning());
    EXPECT_TRUE(h.listener.notices.empty());
    // 110000 bytes remain to be appended: the stalled write counts as done although the loop was
    // stopped before it finished.
    EXPECT_EQ(h.session->bytesToAppend(), 200000 - 90000);
}

TEST(ExchangeSession, ShutdownDuringAStalledWriteReturnsAndReportsNothing)
{
    SessionHarness h;
    StalledFifo fifo(h.dir.file("fifo"));
    ASSERT_TRUE(fifo.ok());
    const std::string body(90000, 'b');
    h.peer->add(lengthResponse(body));
    ASSERT_TRUE(h.retrieve());
    h.dialogs.answerSave(h.dir.file("fifo"));
    h.session->toNewClicked("/fifo");
    ASSERT_TRUE(h.session->writing());
    // Makes sure that the write has really begun, so that destroying the session meets it midway
    // and not before its start.
    ASSERT_TRUE(fifo.waitWriting());
    h.session.reset(); // does not wait for the disk
    std::size_t drained = 0;
    // The write has to outlive the session: all 90000 bytes must still come through after the
    // reset.
    ASSERT_TRUE(waitUntil([&] {
        drained += fifo.drain();
        return drained == body.size();
    }));
    // The write's completion, had it been posted, would run now.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(h.listener.notices.empty());
    EXPECT_TRUE(h.listener.failures.empty());
}
