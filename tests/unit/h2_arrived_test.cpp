// Http2Stream taking a large response whose bytes have all arrived, as the
// window's thread takes them (receiveArrived, and receive() only when it
// gives kNothingYet, as ReceiveWorker does): whole pieces, no more read than a
// piece needs, and the WINDOW_UPDATEs the bytes earn sent before the bytes
// still waiting are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/limits.h"
#include "h2_answering_stream.h"
#include "h2_frames.h"
#include "h2_test_client.h"
#include "protocol/http2_stream.h"
#include "scripted_stream.h"
#include "test_data.h"

namespace {

namespace f = h2frames;

const std::string kGet = "GET /big HTTP/1.1\r\nHost: test\r\n\r\n";
const std::string kHead = "HTTP/2 200\r\n\r\n";
constexpr std::size_t kPiece = kMaxReceive;

// The server's acknowledgement of the client's SETTINGS (from which on the
// stream's window is 16 MiB), then the response to stream 1: the body in DATA
// frames of 16 KiB, the last one ending the stream.
std::string response(const std::string& body)
{
    std::string frames = f::settingsAck() + f::headers(1, f::kStatus200);
    for (std::size_t at = 0; at < body.size(); at += 16384)
        frames += f::data(1, body.substr(at, 16384), at + 16384 >= body.size());
    return frames;
}

// A stream over a scripted peer, its request sent.
std::unique_ptr<Http2Stream> requested(const std::shared_ptr<ScriptedPeer>& peer)
{
    Result<std::unique_ptr<Http2Stream>> stream =
        Http2Stream::create(std::make_unique<ScriptedStream>(peer), H2Target{false, "test", 80});
    EXPECT_TRUE(stream.ok());
    if (!stream)
        return nullptr;
    std::size_t sent = 0;
    EXPECT_EQ((*stream)->sendAll(kGet.data(), kGet.size(), sent, -1), 0) << (*stream)->lastError();
    return std::move(*stream);
}

// What a download by pieces saw.
struct Download {
    std::string text;
    long end = 0;
    int pieces = 0;
    int receives = 0;                 // kNothingYet, so a receive() on the worker
    std::size_t mostWaiting = 0;      // the text left waiting after a piece
    std::size_t mostHeld = 0;         // the text held after a piece
    std::size_t takenAtUpdate = 0;    // text taken when the stream's WINDOW_UPDATE had gone
    std::size_t peerLeftAtUpdate = 0; // response bytes still unread by then
};

// Takes pieces until the response's end; the peer holds `total` bytes of it.
Download download(Http2Stream& stream, const ScriptedPeer& peer, std::size_t total)
{
    Download d;
    std::string buffer(kPiece, '\0');
    std::size_t fed = 0;
    Watchdog watchdog;
    for (int guard = 0; guard < 100000; ++guard) {
        long n = stream.receiveArrived(buffer.data(), buffer.size());
        if (n == ByteStream::kNothingYet) {
            ++d.receives;
            n = stream.receive(buffer.data(), buffer.size(), watchdog.fd());
        }
        if (n <= 0) {
            d.end = n;
            return d;
        }
        d.text.append(buffer.data(), static_cast<std::size_t>(n));
        ++d.pieces;
        d.mostWaiting = std::max(d.mostWaiting, stream.session().textWaiting());
        d.mostHeld = std::max(d.mostHeld, stream.session().textHeld());
        if (d.takenAtUpdate == 0 && f::find(f::clientFrames(peer.sent()), f::kWindowUpdate, 1)) {
            d.takenAtUpdate = d.text.size();
            fed = d.text.size() + stream.session().textWaiting();
            d.peerLeftAtUpdate = total > fed ? total - fed : 0;
        }
    }
    d.end = -100;
    return d;
}

} // namespace

// 6 MiB that have all arrived: each call reads only what its piece needs, so
// the text held stays under one read of the socket, and the pieces are whole.
TEST(H2ArrivedTest, ReadsOnlyWhatAPieceNeeds)
{
    auto peer = std::make_shared<ScriptedPeer>();
    auto stream = requested(peer);
    ASSERT_NE(stream, nullptr);
    const std::string body = noiseBytes(6 * 1024 * 1024 + 77, 21);
    const std::string frames = f::settings() + response(body);
    peer->add(frames);
    const Download d = download(*stream, *peer, frames.size());
    ASSERT_EQ(d.end, 0) << stream->lastError();
    EXPECT_TRUE(d.text == kHead + body) << d.text.size() << " bytes taken";
    EXPECT_LT(d.mostWaiting, Http2Stream::kReadPiece);
    EXPECT_LT(d.mostHeld, Http2Stream::kReadPiece);
    // Whole pieces but for the last, and the one before the SETTINGS
    // acknowledgement went.
    EXPECT_LE(static_cast<std::size_t>(d.pieces), d.text.size() / kPiece + 2);
    EXPECT_LE(d.receives, 2);
}

// 12 MiB, more than half the stream's 16 MiB window, all arrived: the
// stream's WINDOW_UPDATE goes once half the window has been read, while most
// of the rest still waits unread, not after every byte was taken.
TEST(H2ArrivedTest, WindowUpdateGoesBeforeTheArrivedBytesAreTaken)
{
    auto peer = std::make_shared<ScriptedPeer>();
    auto stream = requested(peer);
    ASSERT_NE(stream, nullptr);
    const std::string body = noiseBytes(12 * 1024 * 1024, 22);
    const std::string frames = f::settings() + response(body);
    peer->add(frames);
    const Download d = download(*stream, *peer, frames.size());
    ASSERT_EQ(d.end, 0) << stream->lastError();
    EXPECT_TRUE(d.text == kHead + body) << d.text.size() << " bytes taken";
    const std::size_t half = static_cast<std::size_t>(H2Session::kStreamWindow) / 2;
    ASSERT_GT(d.takenAtUpdate, 0u) << "no WINDOW_UPDATE for the stream";
    EXPECT_LT(d.takenAtUpdate, half + 2 * kPiece + Http2Stream::kReadPiece);
    EXPECT_GT(d.peerLeftAtUpdate, 3u * 1024 * 1024);
    const std::vector<f::Frame> sent = f::clientFrames(peer->sent());
    const f::Frame* update = f::find(sent, f::kWindowUpdate, 1);
    ASSERT_NE(update, nullptr);
    EXPECT_GE(update->word(0), half);
    EXPECT_LE(d.receives, 3) << "the window's thread takes nearly every piece";
}

// A response that has all arrived by the time the request has gone out: the
// send leaves it to the pieces, it does not read it in.
TEST(H2ArrivedTest, SendLeavesTheResponseToThePieces)
{
    auto peer = std::make_shared<ScriptedPeer>();
    const std::string body = noiseBytes(6 * 1024 * 1024, 23);
    Result<std::unique_ptr<Http2Stream>> created = Http2Stream::create(
        std::make_unique<AnsweringStream>(peer, response(body), false), H2Target{false, "test", 80});
    ASSERT_TRUE(created.ok());
    Http2Stream& stream = **created;
    std::size_t sent = 0;
    ASSERT_EQ(stream.sendAll(kGet.data(), kGet.size(), sent, -1), 0) << stream.lastError();
    EXPECT_EQ(sent, kGet.size());
    EXPECT_EQ(stream.session().textHeld(), 0u);
    const Download d = download(stream, *peer, body.size());
    ASSERT_EQ(d.end, 0) << stream.lastError();
    EXPECT_TRUE(d.text == kHead + body) << d.text.size() << " bytes taken";
    EXPECT_LT(d.mostHeld, Http2Stream::kReadPiece);
}
