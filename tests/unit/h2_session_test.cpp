// The HTTP/2 session in bytes, without a socket: its preface, the request's
// frames and flow control, one stream at a time, and the response as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "h2_frames.h"
#include "protocol/h2_session.h"
#include "protocol/protocol_messages.h"
#include "test_data.h"

namespace {

namespace f = h2frames;
namespace msg = protocol_messages;
using namespace std::string_literals;

std::unique_ptr<H2Session> makeSession()
{
    Result<std::unique_ptr<H2Session>> s = H2Session::create();
    EXPECT_TRUE(s.ok());
    return s ? std::move(*s) : nullptr;
}

// Everything the session has to send now.
std::string drain(H2Session& s)
{
    std::string out;
    for (;;) {
        Result<std::string> piece = s.takeOutgoing(1 << 20);
        EXPECT_TRUE(piece.ok());
        if (!piece || piece->empty())
            return out;
        out += *piece;
    }
}

H2Request request(std::string body, std::string method = "POST")
{
    H2Request r;
    r.fields = {{":method", method}, {":scheme", "http"}, {":authority", "test"}, {":path", "/"}};
    r.body = std::move(body);
    return r;
}

// The client's frames after its preface (magic, SETTINGS, WINDOW_UPDATE).
std::vector<f::Frame> framesAfterPreface(const std::string& preface, const std::string& later)
{
    std::vector<f::Frame> all = f::clientFrames(preface + later);
    return {all.begin() + 2, all.end()};
}

std::string dataOf(const std::vector<f::Frame>& frames, std::uint32_t stream)
{
    std::string bytes;
    for (const f::Frame& fr : frames)
        if (fr.type == f::kData && fr.stream == stream)
            bytes += fr.payload;
    return bytes;
}

} // namespace

TEST(H2SessionTest, PrefaceAtOnce)
{
    auto s = makeSession();
    const std::string preface = drain(*s);
    ASSERT_EQ(preface.compare(0, f::kClientMagic.size(), f::kClientMagic), 0);
    const std::vector<f::Frame> frames = f::clientFrames(preface);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, f::kSettings);
    EXPECT_EQ(frames[0].stream, 0u);
    // Push off, a 16 MiB window per stream, the header block limit.
    EXPECT_EQ(frames[0].payload,
              "\x00\x02"s + f::be32(0) + "\x00\x04"s + f::be32(16 * 1024 * 1024) + "\x00\x06"s + f::be32(256 * 1024));
    EXPECT_EQ(frames[1].type, f::kWindowUpdate);
    EXPECT_EQ(frames[1].stream, 0u);
    EXPECT_EQ(frames[1].word(0), 32u * 1024 * 1024 - 65535) << "the connection's window made 32 MiB";
    EXPECT_EQ(drain(*s), "");
    EXPECT_EQ(s->state(), H2Session::State::Idle);
}

TEST(H2SessionTest, BodyInDataFramesEndingTheStream)
{
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{16385}, std::size_t{40000}}) {
        SCOPED_TRACE(size);
        auto s = makeSession();
        const std::string preface = drain(*s);
        const std::string body = noiseBytes(size, 5);
        ASSERT_EQ(s->submit(request(body)).valueOr(-1), 1);
        EXPECT_FALSE(s->headersOut());
        const std::vector<f::Frame> frames = framesAfterPreface(preface, drain(*s));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].type, f::kHeaders);
        EXPECT_EQ(frames[0].stream, 1u);
        // An empty body ends the stream with the HEADERS frame itself.
        EXPECT_EQ((frames[0].flags & f::kEndStream) != 0, size == 0);
        EXPECT_EQ(dataOf(frames, 1), body);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_LE(frames[i].payload.size(), 16384u);
            EXPECT_EQ((frames[i].flags & f::kEndStream) != 0, i + 1 == frames.size()) << "END_STREAM on the last only";
        }
        EXPECT_TRUE(s->headersOut());
        EXPECT_EQ(s->bodyOut(), size);
        EXPECT_TRUE(s->requestComplete());
    }
}

// The server's windows (65535 bytes until it says more) hold the body back.
TEST(H2SessionTest, FlowControlHoldsTheBodyUntilTheWindowOpens)
{
    auto s = makeSession();
    const std::string preface = drain(*s);
    const std::string body = noiseBytes(100000, 9);
    ASSERT_TRUE(s->submit(request(body)).ok());
    const std::vector<f::Frame> first = framesAfterPreface(preface, drain(*s));
    EXPECT_EQ(dataOf(first, 1).size(), 65535u);
    EXPECT_EQ(s->bodyOut(), 65535u);
    EXPECT_FALSE(s->requestComplete());
    EXPECT_EQ(drain(*s), "") << "nothing more until the window opens";

    s->feed(f::settings() + f::windowUpdate(0, 40000) + f::windowUpdate(1, 40000));
    const std::vector<f::Frame> rest = f::clientFrames(f::kClientMagic + drain(*s));
    EXPECT_EQ(dataOf(first, 1) + dataOf(rest, 1), body);
    EXPECT_TRUE(s->requestComplete());
    EXPECT_NE(f::find(rest, f::kSettings), nullptr) << "the SETTINGS ACK";
}

TEST(H2SessionTest, OneStreamAtATime)
{
    auto s = makeSession();
    drain(*s);
    ASSERT_EQ(s->submit(request("")).valueOr(-1), 1);
    EXPECT_EQ(s->state(), H2Session::State::Awaiting);
    const Result<std::int32_t> refused = s->submit(request(""));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, msg::stillArriving(1));

    drain(*s);
    s->feed(f::settings() + f::headers(1, f::kStatus200) + f::data(1, "abcdef", true));
    EXPECT_EQ(s->state(), H2Session::State::Ended);
    // The text in pieces as small as asked.
    std::string text;
    char piece[4];
    while (s->textWaiting() > 0)
        text.append(piece, s->takeText(piece, sizeof piece));
    EXPECT_EQ(text, "HTTP/2 200\r\n\r\nabcdef");
    EXPECT_EQ(s->submit(request("")).valueOr(-1), 3);
}

TEST(H2SessionTest, CancelResetsTheStreamAndDropsItsText)
{
    auto s = makeSession();
    drain(*s);
    ASSERT_TRUE(s->submit(request("")).ok());
    drain(*s);
    s->feed(f::settings() + f::headers(1, f::kStatus200) + f::data(1, "partial"));
    EXPECT_GT(s->textWaiting(), 0u);
    s->cancel();
    EXPECT_EQ(s->state(), H2Session::State::Idle);
    EXPECT_EQ(s->textWaiting(), 0u);
    const std::vector<f::Frame> frames = f::clientFrames(f::kClientMagic + drain(*s));
    const f::Frame* reset = f::find(frames, f::kRstStream, 1);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->word(0), 8u) << "CANCEL";
    // Late frames of the cancelled stream show nowhere.
    s->feed(f::data(1, "late", true));
    EXPECT_EQ(s->textWaiting(), 0u);
    EXPECT_EQ(s->submit(request("")).valueOr(-1), 3);
}

// A session given up with a body still waiting frees what it holds (the
// sanitizer build would name a leak).
TEST(H2SessionTest, DroppedWithABodyWaiting)
{
    auto s = makeSession();
    ASSERT_TRUE(s->submit(request(std::string(1 << 20, 'x'))).ok());
    drain(*s);
    EXPECT_FALSE(s->requestComplete());
    s.reset();
}

TEST(H2SessionTest, TransportEndedFailsTheWaitingResponse)
{
    auto s = makeSession();
    drain(*s);
    ASSERT_TRUE(s->submit(request("")).ok());
    s->transportEnded(msg::kPeerClosed);
    EXPECT_EQ(s->state(), H2Session::State::Failed);
    ASSERT_TRUE(s->failure());
    EXPECT_EQ(s->failure()->message, msg::kPeerClosed);
    EXPECT_TRUE(s->connectionEnded());
    const Result<std::int32_t> refused = s->submit(request(""));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, msg::kPeerClosed);
}

// A body taken while it is fed, never to its last byte: the bytes taken are
// let go, so what the session holds stays near what waits.
TEST(H2SessionTest, TextTakenWhileFedDoesNotGrowWithTheBody)
{
    auto s = makeSession();
    drain(*s);
    ASSERT_TRUE(s->submit(request("", "GET")).ok());
    drain(*s);
    const std::size_t frame = 16384; // the largest DATA payload without a SETTINGS that allows more
    const std::size_t step = 6 * frame;
    const std::string body = noiseBytes(frame + 60 * step, 5);
    std::string expected = "HTTP/2 200\r\n\r\n" + body;
    std::string taken;
    std::string piece(step, '\0');
    // One frame ahead from the start, so some text always waits.
    s->feed(f::settings() + f::settingsAck() + f::headers(1, f::kStatus200) + f::data(1, body.substr(0, frame)));
    for (std::size_t at = frame; at < body.size(); at += step) {
        std::string frames;
        for (std::size_t p = at; p < at + step; p += frame)
            frames += f::data(1, body.substr(p, frame));
        s->feed(frames);
        taken.append(piece.data(), s->takeText(piece.data(), step));
        ASSERT_GT(s->textWaiting(), 0u);
        ASSERT_LT(s->textHeld(), 2 * step) << "after " << taken.size() << " bytes taken";
    }
    s->feed(f::data(1, "", true));
    while (s->textWaiting() > 0)
        taken.append(piece.data(), s->takeText(piece.data(), step));
    EXPECT_EQ(s->state(), H2Session::State::Ended);
    EXPECT_TRUE(taken == expected) << taken.size() << " bytes taken, " << expected.size() << " expected";
}

// wantsToSend() tells when the bytes fed earn frames to send: the SETTINGS
// acknowledgement, and the stream's WINDOW_UPDATE once half its window has
// been received.
TEST(H2SessionTest, WantsToSendWhatTheBytesFedEarn)
{
    auto s = makeSession();
    EXPECT_TRUE(s->wantsToSend()) << "the preface";
    drain(*s);
    ASSERT_TRUE(s->submit(request("", "GET")).ok());
    EXPECT_TRUE(s->wantsToSend()) << "the request's HEADERS";
    drain(*s);
    EXPECT_FALSE(s->wantsToSend());
    // The server's acknowledgement makes the 16 MiB window the stream's.
    s->feed(f::settings() + f::settingsAck());
    EXPECT_TRUE(s->wantsToSend()) << "the SETTINGS acknowledgement";
    drain(*s);
    EXPECT_FALSE(s->wantsToSend());

    const std::string chunk(16384, 'd');
    std::string half;
    for (std::size_t n = 0; n < static_cast<std::size_t>(H2Session::kStreamWindow) / 2; n += chunk.size())
        half += f::data(1, chunk);
    s->feed(f::headers(1, f::kStatus200) + half.substr(0, half.size() - 9 - chunk.size()));
    EXPECT_FALSE(s->wantsToSend()) << "below half the stream's window";
    s->feed(half.substr(half.size() - 9 - chunk.size()));
    EXPECT_TRUE(s->wantsToSend()) << "half the stream's window received";
    const std::vector<f::Frame> frames = f::clientFrames(f::kClientMagic + drain(*s));
    const f::Frame* update = f::find(frames, f::kWindowUpdate, 1);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->word(0), static_cast<std::uint32_t>(H2Session::kStreamWindow) / 2);
    EXPECT_FALSE(s->wantsToSend());
}
