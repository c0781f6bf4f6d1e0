/*
 * Checks the decoding of chunked bodies, the choice of a body's framing from its header, and the
 * handling of a body without a known length across receives. decode() runs a fresh ChunkedDecoder
 * over an input cut into pieces and expectRow compares the outcome with a row, so one table serves
 * whole, split and byte-by-byte input. bodyFraming turns a scanned header into a BodyKind or
 * refuses it. OpenBody works out a step with next() and makes it count with commit(), in that
 * order, so that a failed write can be tried again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "response/body_kind.h"
#include "response/chunked_decoder.h"
#include "response/header_scan.h"
#include "response/open_body.h"

using namespace std::string_literals;

namespace {

// What one whole run of the decoder gives.
struct Decoded {
    std::string data;
    bool done = false;
    std::optional<ChunkedDecoder::Error> error;
    // Summed over the pieces, so it is a position in the whole input and can be compared with an
    // error's offset.
    std::size_t consumed = 0;
};

// Feeds the input in pieces that end at the given cut positions.
Decoded decode(const std::string& input, const std::vector<std::size_t>& cuts)
{
    // The cuts must not fall and must stay within the input, as a piece runs from one cut to the
    // next. The input's end is added as the last cut, so an empty list means one piece. Data is
    // appended to d.data across the calls, and feeding stops at the end of the message or at the
    // first error.
    Decoded d;
    ChunkedDecoder decoder;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(input.size());
    for (const std::size_t end : ends) {
        const ChunkedDecoder::Result r = decoder.feed(std::string_view(input).substr(from, end - from), d.data);
        d.consumed += r.consumed;
        if (r.done || r.failed)
            break;
        from = end;
    }
    d.done = decoder.done();
    // error() is read only after a failure, so an empty optional means that there was none.
    if (decoder.failed())
        d.error = decoder.error();
    return d;
}

struct Row {
    const char* what;
    std::string input;
    std::string data;          // the data handed out (up to the end or the error)
    bool done;                 // the message ended
    std::int64_t errorAt = -1; // the offending byte's offset, -1 without an error
    std::string reason{};      // the error's text begins with this
    std::size_t consumed = 0;  // done: bytes of the message when some are surplus; 0: all
};

// Offsets count from the start of the input: in 3\r\nabcd the size line takes 3 bytes and the data
// 3, so the unexpected d is at 6. Sizes are hexadecimal and must stay below 2 to the power of 63.
// 7fffffffffffffff is accepted, while 8000000000000000 is refused at its sixteenth digit, offset
// 15, where the value grows too large.
std::vector<Row> rows()
{
    // 70000 is 11170 in hexadecimal. The 14 bytes added to its size in the row are 7 for the size
    // line, 2 after the data and 5 for the last chunk with the final line.
    const std::string big(70000, 'x');
    return {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true, -1, "", 15},
        {"several chunks", "3\r\nabc\r\n1\r\nd\r\nA\r\n0123456789\r\n0\r\n\r\n", "abcd0123456789", true, -1, "", 34},
        {"no data at all", "0\r\n\r\n", "", true, -1, "", 5},
        {"capital and small hex", "a\r\n0123456789\r\nA\r\n0123456789\r\n0\r\n\r\n", "01234567890123456789", true, -1,
         "", 35},
        {"leading zeros of any length", "000000000000000000000000000003\r\nabc\r\n0000\r\n\r\n", "abc", true},
        {"extensions skipped", "3;name=value;x=\"a;b\"\r\nabc\r\n0;last\r\n\r\n", "abc", true},
        {"blanks before an extension", "3 \t;ext\r\nabc\r\n0 \r\n\r\n", "abc", true, -1, "", 20},
        {"trailers skipped", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "abc", true},
        {"binary data with CR LF inside", "6\r\n\r\n\0\r\n\xFF\r\n0\r\n\r\n"s, "\r\n\0\r\n\xFF"s, true, -1, "", 16},
        {"bytes after the end are surplus", "1\r\nz\r\n0\r\n\r\nHTTP/1.1 200 OK", "z", true, -1, "", 11},
        {"a large chunk", "11170\r\n" + big + "\r\n0\r\n\r\n", big, true, -1, "", big.size() + 14},
        {"not ended yet", "5\r\nhel", "hel", false},
        {"last chunk without the final line", "1\r\nz\r\n0\r\nX: y\r\n", "z", false},
        {"empty input", "", "", false},
        {"negative size", "-5\r\nhello\r\n", "", false, 0, "a chunk size must begin"},
        {"not hex", "g\r\n", "", false, 0, "a chunk size must begin"},
        {"empty size line", "\r\n", "", false, 0, "a chunk size must begin"},
        {"hex then other text", "5x\r\nhello\r\n", "", false, 1, "the chunk size is followed"},
        {"blank inside the size", "1 2\r\n", "", false, 2, "a blank after the chunk size"},
        {"size line with a lone LF", "5\nhello", "", false, 1, "the chunk size is followed"},
        {"extension with a lone LF", "5;a\nhello", "", false, 3, "a line of the chunked framing ends with LF"},
        {"CR without LF after the size", "5\rhello", "", false, 2, "a CR of the chunked framing"},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", "abc", false, 6, "a chunk's data is not followed"},
        {"data followed by a lone LF", "3\r\nabc\n0\r\n\r\n", "abc", false, 6, "a chunk's data is not followed"},
        {"data followed by CR without LF", "3\r\nabc\rx", "abc", false, 7, "a CR of the chunked framing"},
        {"second size broken", "3\r\nabc\r\nzz\r\n", "abc", false, 8, "a chunk size must begin"},
        {"largest size accepted", "7fffffffffffffff\r\nab", "ab", false},
        {"size overflow refused", "8000000000000000\r\n", "", false, 15, "the chunk size is too large"},
        {"many digits overflow", "ffffffffffffffffffff\r\n", "", false, 15, "the chunk size is too large"},
        {"trailer line with a lone LF", "0\r\nX: y\n\r\n", "", false, 7, "a line of the chunked framing"},
        {"final line with a lone LF", "0\r\n\n", "", false, 3, "a line of the chunked framing"},
        {"final CR without LF", "0\r\n\rx", "", false, 4, "a CR of the chunked framing"},
    };
}

// On an error the consumed count must equal the offset, so the offending byte itself is not
// counted. The reason is compared by its beginning, which leaves the rest of the wording free.
// After a proper end, a consumed of 0 in the row stands for the whole input.
void expectRow(const Row& row, const Decoded& d)
{
    EXPECT_EQ(d.data, row.data);
    EXPECT_EQ(d.done, row.done);
    if (row.errorAt < 0) {
        // The part after << is evaluated only when the check fails, and then there is an error to
        // read.
        EXPECT_FALSE(d.error.has_value()) << d.error->reason << " at " << d.error->offset;
    } else {
        ASSERT_TRUE(d.error.has_value());
        EXPECT_EQ(d.error->offset, static_cast<std::uint64_t>(row.errorAt));
        EXPECT_EQ(d.error->reason.substr(0, row.reason.size()), row.reason);
        EXPECT_EQ(d.consumed, static_cast<std::size_t>(row.errorAt));
    }
    if (row.done) {
        EXPECT_EQ(d.consumed, row.consumed == 0 ? row.input.size() : row.consumed);
    }
}

TEST(ChunkedDecoder, EveryRowInOnePiece)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        expectRow(row, decode(row.input, {}));
    }
}

// A cut at 0 or at size() makes an empty first or last piece, which must change nothing. Inputs of
// 1000 bytes or more are left out, as the large chunk alone would mean 70015 runs over 70014
// bytes.
TEST(ChunkedDecoder, EveryRowSplitAtEveryPlace)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        for (std::size_t cut = 0; cut <= row.input.size() && row.input.size() < 1000; ++cut) {
            SCOPED_TRACE(cut);
            expectRow(row, decode(row.input, {cut}));
        }
    }
}

// The cuts 1 to size() - 1, with the end that decode() adds, give pieces of one byte, so the
// decoder must carry its state across each boundary in a single run. The large chunk can take part
// because one pass is enough.
TEST(ChunkedDecoder, EveryRowOneByteAtATime)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < row.input.size(); ++i)
            cuts.push_back(i);
        expectRow(row, decode(row.input, cuts));
    }
}

// One input ends properly, the other fails at its first byte, and neither hands out data. A
// further feed must then consume nothing, leave the output empty and keep error() as it was.
TEST(ChunkedDecoder, NothingMoreAfterTheEndOrAnError)
{
    for (const std::string& input : {"0\r\n\r\n"s, "zz"s}) {
        ChunkedDecoder decoder;
        std::string out;
        decoder.feed(input, out);
        const ChunkedDecoder::Error before = decoder.error();
        const ChunkedDecoder::Result again = decoder.feed("5\r\nhello\r\n", out);
        EXPECT_EQ(again.consumed, 0u);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(decoder.error(), before);
    }
}

// Joins up to 300 chunks into one body and decodes it 50 times with different cuts. The data bytes
// are random, so a CR, LF or digit inside a chunk must be told from the framing by the chunk's
// size alone.
TEST(ChunkedDecoder, RandomSplitsOfAGeneratedBody)
{
    std::mt19937 rng(7);
    std::string input;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::size_t size = rng() % 3000;
        std::string data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(rng());
        char hex[32];
        // Alternates plain small digits with capitals padded to 8 places: a size of 2748 becomes
        // abc for an odd i and 00000ABC for an even one.
        std::snprintf(hex, sizeof hex, i % 2 ? "%zx" : "%08zX", size);
        // A chunk of size 0 would end the body here and turn the later chunks into surplus.
        if (size == 0)
            continue;
        input += std::string(hex) + (i % 3 ? "" : ";e=1") + "\r\n" + data + "\r\n";
        expected += data;
    }
    input += "0\r\nT: 1\r\n\r\n";
    for (int round = 0; round < 50; ++round) {
        std::vector<std::size_t> cuts;
        // The step is at least 1, so the cuts rise as decode() needs.
        for (std::size_t at = rng() % 5000; at < input.size(); at += 1 + rng() % 5000)
            cuts.push_back(at);
        const Decoded d = decode(input, cuts);
        ASSERT_TRUE(d.done);
        ASSERT_EQ(d.data, expected);
        ASSERT_EQ(d.consumed, input.size());
    }
}

// ---- Framing from the header ------------------------------------------

TEST(BodyFraming, FromTheHeader)
{
    struct FramingRow {
        const char* what;
        std::vector<std::string> lines;
        std::optional<BodyKind> kind; // empty: refused
        std::int32_t length = -1;
    };
    // The rows pin which rule wins. 204 and 304 mean a length of 0, even with chunked. Otherwise
    // Transfer-Encoding decides over Content-Length, valid or not: chunked as the last coding
    // gives Chunked, another last coding UntilClose. A refused length gives no framing instead of
    // falling back to UntilClose, and a header without a valid status line needs a length.
    const std::vector<FramingRow> table = {
        {"length", {"HTTP/1.1 200 OK", "Content-Length: 7", ""}, BodyKind::ContentLength, 7},
        {"neither", {"HTTP/1.0 200 OK", "Connection: close", ""}, BodyKind::UntilClose},
        {"chunked", {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""}, BodyKind::Chunked},
        {"chunked in capitals, with blanks",
         {"HTTP/1.1 200 OK", "transfer-encoding:\tCHUNKED \t", ""},
         BodyKind::Chunked},
        {"chunked last of a list", {"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked", ""}, BodyKind::Chunked},
        {"chunked, then an empty list element",
         {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked ,", ""},
         BodyKind::Chunked},
        {"chunked over a length",
         {"HTTP/1.1 200 OK", "Content-Length: 9", "Transfer-Encoding: chunked", ""},
         BodyKind::Chunked},
        {"chunked over a refused length",
         {"HTTP/1.1 200 OK", "Content-Length: x", "Transfer-Encoding: chunked", ""},
         BodyKind::Chunked},
        {"coding not chunked: until close",
         {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked, gzip", ""},
         BodyKind::UntilClose},
        {"the last of two lines counts",
         {"HTTP/1.1 200 OK", "Transfer-Encoding: gzip", "Transfer-Encoding: chunked", ""},
         BodyKind::Chunked},
        {"chunked as a word inside", {"HTTP/1.1 200 OK", "Transfer-Encoding: notchunked", ""}, BodyKind::UntilClose},
        {"refused length", {"HTTP/1.1 200 OK", "Content-Length: -1", ""}, std::nullopt},
        {"disagreeing lengths", {"HTTP/1.1 200 OK", "Content-Length: 1", "Content-Length: 2", ""}, std::nullopt},
        {"no content: 204", {"HTTP/1.1 204 No Content", ""}, BodyKind::ContentLength, 0},
        {"no content: 304 with chunked",
         {"HTTP/1.1 304 Not Modified", "Transfer-Encoding: chunked", ""},
         BodyKind::ContentLength,
         0},
        {"a status line that is not one", {"HTTP/1.1 2045 OK", "Connection: close", ""}, std::nullopt},
        {"no status line, no length", {"Server: x", ""}, std::nullopt},
        {"no header at all", {""}, std::nullopt},
        {"no status line, a length", {"Content-Length: 2", ""}, BodyKind::ContentLength, 2},
    };
    for (const FramingRow& row : table) {
        SCOPED_TRACE(row.what);
        const HeaderScan scan = scanHeader(row.lines);
        ASSERT_TRUE(scan.complete);
        const std::optional<BodyFraming> framing = bodyFraming(scan);
        // Asserted so that *row.kind below is known to hold a value once the refused rows have
        // been passed over.
        ASSERT_EQ(framing.has_value(), row.kind.has_value());
        if (!framing)
            continue;
        EXPECT_EQ(framing->kind, *row.kind);
        if (framing->kind == BodyKind::ContentLength) {
            EXPECT_EQ(framing->contentLength, row.length);
        }
    }
}

// ---- A body without a length, chunk by chunk --------------------------

TEST(OpenBody, ChunkedAcrossReceivesAndAFailedWrite)
{
    // The caller writes s.data between next() and commit(). After a failed write the step is
    // dropped, and the same bytes must give the same step again. The second receive goes on inside
    // the 4-byte chunk: cd fills it, and the 4 bytes of NEXT after the final line are surplus.
    OpenBody body(BodyKind::Chunked);
    OpenBody::Step s = body.next("4\r\nab", false);
    EXPECT_EQ(s.data, "ab");
    EXPECT_EQ(s.end, OpenBody::End::Open);
    // The write failed: the same bytes again give the same step.
    s = body.next("4\r\nab", false);
    EXPECT_EQ(s.data, "ab");
    body.commit(s);
    EXPECT_EQ(body.written(), 2);
    s = body.next("cd\r\n0\r\n\r\nNEXT", false);
    EXPECT_EQ(s.data, "cd");
    EXPECT_EQ(s.end, OpenBody::End::Complete);
    EXPECT_EQ(s.surplus, 4u);
    body.commit(s);
    EXPECT_EQ(body.written(), 4);
    EXPECT_FALSE(body.active());
}

// The close is told by the second argument and not by an empty part, so no bytes together with
// false leave the body open.
TEST(OpenBody, AnEmptyPartWithoutACloseGoesOn)
{
    for (const BodyKind kind : {BodyKind::Chunked, BodyKind::UntilClose}) {
        OpenBody body(kind);
        const OpenBody::Step s = body.next("", false);
        EXPECT_EQ(s.end, OpenBody::End::Open);
        EXPECT_TRUE(s.data.empty());
    }
}

// An empty string in receives stands for the close of the connection. UntilClose then ends as
// Closed, but Chunked in the middle of a chunk ends as Cut.
TEST(OpenBody, Ends)
{
    struct EndRow {
        const char* what;
        BodyKind kind;
        std::vector<std::string> receives;
        OpenBody::End end;
        std::int64_t written;
        std::uint64_t brokenAt = 0;
    };
    // brokenAt counts from the start of the body across the receives. In the last row the first
    // receive has 7 bytes and the X stands at 5 in the second, which gives 12. Data before the
    // fault still counts as written, here 2 + 2 = 4.
    const std::vector<EndRow> table = {
        {"until close: bytes, then 0", BodyKind::UntilClose, {"abc", "de", ""}, OpenBody::End::Closed, 5},
        {"until close: still open", BodyKind::UntilClose, {"abc"}, OpenBody::End::Open, 3},
        {"chunked: closed inside a chunk", BodyKind::Chunked, {"5\r\nabc", ""}, OpenBody::End::Cut, 3, 6},
        {"chunked: broken after data", BodyKind::Chunked, {"2\r\nab\r\n", "2\r\ncdX"}, OpenBody::End::Broken, 4, 12},
    };
    for (const EndRow& row : table) {
        SCOPED_TRACE(row.what);
        OpenBody body(row.kind);
        OpenBody::Step s;
        for (const std::string& r : row.receives) {
            s = body.next(r, r.empty());
            body.commit(s);
        }
        EXPECT_EQ(s.end, row.end);
        EXPECT_EQ(body.written(), row.written);
        EXPECT_EQ(s.brokenAt, row.brokenAt);
        EXPECT_EQ(body.active(), row.end == OpenBody::End::Open);
    }
}

} // namespace
