/*
 * Encodes known data with zlib, brotli and zstd, feeds the result to ContentDecoder and compares
 * what comes out. A Plan says how the body is cut and how much a decode() call may append;
 * decodeBody runs one plan and returns an Outcome, which expectDecodes checks for success and
 * sameInEveryPlan compares across plans. The calls follow one order: feed a piece, decode until 0
 * comes back, feed the next, and finish() at the end. Broken bodies must give the right coding,
 * reason and offset, and the last tests drive the decoder directly to bound what one call may
 * append.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "content_encoders.h"
#include "response/content_decoder.h"
#include "test_data.h"

namespace {

using C = Coding;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;
// These two reasons are compared word for word and are the same for every coding, while the
// reasons for damaged data are the library's own texts.
const std::string kTrailing = "trailing data after the end";
const std::string kTruncated = "the body ends before the end of the data";

// ---- Encoders: the same libraries, the other way.

// A streamed frame: no content size in its header; a checksum when asked;
// the window given as a log.
std::string zstdStreamEncode(std::string_view data, bool checksum, int windowLog = 0)
{
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    if (windowLog != 0)
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, windowLog);
    std::string out;
    std::vector<char> buf(ZSTD_CStreamOutSize());
    // Both modes share this buffer and its pos. The continue rounds take all the input, so the end
    // rounds have nothing left to read and just flush and close the frame.
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    // Continue first: the frame does not learn the size.
    for (const ZSTD_EndDirective mode : {ZSTD_e_continue, ZSTD_e_end}) {
        std::size_t left = 0;
        // The two modes end differently. Continue is done once the input is taken, even if zstd
        // still holds output back; end is done when zstd returns 0, which means that everything is
        // flushed. Stopping earlier would cut the frame short.
        do {
            ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
            left = ZSTD_compressStream2(cctx, &ob, &in, mode);
            EXPECT_FALSE(ZSTD_isError(left));
            out.append(buf.data(), ob.pos);
        } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(cctx);
    return out;
}

// Builds a zstd frame that decoders pass over: a four-byte magic number whose lowest byte may be
// 0x50 to 0x5f, the content's length in four little-endian bytes, then the content. For "12345"
// and 0x5f the frame starts 5f 2a 4d 18 05 00 00 00.
std::string skippableFrame(std::string_view content, unsigned char magicLow = 0x53)
{
    std::string f = {static_cast<char>(magicLow), 0x2a, 0x4d, 0x18};
    const auto n = static_cast<std::uint32_t>(content.size());
    for (int i = 0; i < 4; ++i)
        f += static_cast<char>((n >> (8 * i)) & 0xff);
    f += content;
    return f;
}

std::string encode(Coding c, std::string_view data)
{
    switch (c) {
    case C::Identity:
        return std::string(data);
    case C::Gzip:
        return gzipEncode(data);
    case C::Deflate:
        return zlibEncode(data, 15);
    case C::Brotli:
        return brotliEncode(data);
    case C::Zstd:
        return zstdEncode(data);
    }
    // Reached only by a value outside the enumerators, as the cases above all return.
    return {};
}

// Applies the codings in the order given, as a server would.
std::string encodeStack(const std::vector<Coding>& codings, std::string data)
{
    // Each coding wraps the result of the one before it, so the last in the list ends up outermost
    // and has to be taken off first.
    for (const Coding c : codings)
        data = encode(c, data);
    return data;
}

// Text made of words: compresses well, and not by a short period alone.
std::string wordText(std::size_t n, std::uint32_t seed)
{
    static const char* const kWords[] = {
        "the ",   "body ", "of ",         "a ",   "response ",    "is ",       "saved ", "to ",    "file ",
        "while ", "it ",   "arrives\r\n", "GET ", "/index.html ", "HTTP/1.1 ", "200 ",   "OK\r\n", "Content-Length: ",
        "1234 ",  "<p>"};
    // The generator's sequence is fixed by the C++ standard and the modulo avoids the library's
    // own distributions, so a seed gives the same text on every platform.
    std::mt19937 rng(seed);
    std::string s;
    // The loop can overshoot n by part of a word, and the longest word has 16 bytes, so the 32
    // spare bytes spare a reallocation. The resize below then cuts the text to exactly n bytes,
    // perhaps within a word.
    s.reserve(n + 32);
    while (s.size() < n)
        s += kWords[rng() % std::size(kWords)];
    s.resize(n);
    return s;
}

// ---- Decoding in pieces.

// How long the piece starting at `at` is, with `left` bytes left.
using Pieces = std::function<std::size_t(std::size_t at, std::size_t left)>;
// How much the next decode() call may append.
using Maxes = std::function<std::size_t()>;

// One way to run a body through the decoder. decodeBody brings the result of pieces into the range
// 1 to left, but passes on that of maxes as it is. So maxes must give at least 1: a limit of 0
// would end the decode loop while output is still waiting.
struct Plan {
    std::string name;
    Pieces pieces;
    Maxes maxes;
};

Plan whole(std::size_t max = 64 * kKiB)
{
    return {"whole, max " + std::to_string(max), [](std::size_t, std::size_t left) { return left; },
            [max] { return max; }};
}

// With max 1 as well, both sides move a byte at a time, which makes the decoder stop and resume at
// every place it can.
Plan everyByte(std::size_t max = 64 * kKiB)
{
    return {"one byte a piece, max " + std::to_string(max), [](std::size_t, std::size_t) { return std::size_t{1}; },
            [max] { return max; }};
}

// Pieces of 1..maxPiece bytes and max of 1..maxOut, from a seed.
Plan randomly(std::uint32_t seed, std::size_t maxPiece, std::size_t maxOut)
{
    // Both lambdas, and any copies std::function makes of them, share this one generator. The
    // draws therefore depend on how the calls interleave, and a plan used a second time goes on
    // from where it stopped instead of starting at the seed again.
    auto rng = std::make_shared<std::mt19937>(seed);
    return {"random pieces up to " + std::to_string(maxPiece) + ", max up to " + std::to_string(maxOut) + ", seed " +
                std::to_string(seed),
            [rng, maxPiece](std::size_t, std::size_t) { return 1 + (*rng)() % maxPiece; },
            [rng, maxOut] { return 1 + (*rng)() % maxOut; }};
}

// What one run gave. On an error, data holds what came out before it, and failedAt counts in the
// body as fed, also when an inner coding failed. Without an error failedAt stays 0 and means
// nothing.
struct Outcome {
    std::string data;
    std::optional<Error> error;
    bool atFinish = false; // the error came from finish()
    std::uint64_t failedAt = 0;
    std::uint64_t consumed = 0;
};

// Puts coding, reason and offset into one string, so a single comparison covers all three, as in
// "gzip: incorrect header check at 1". For a success it gives just the size, so the bytes need a
// comparison of their own.
std::string describe(const Outcome& o)
{
    if (!o.error)
        return "decoded " + std::to_string(o.data.size()) + " bytes";
    return o.error->message + ": " + o.error->reason + " at " + std::to_string(o.failedAt);
}

// Each piece is a copy freed once it is used up, so that a view kept too long
// shows under AddressSanitizer.
Outcome decodeBody(const std::vector<Coding>& codings, std::string_view body, const Plan& plan)
{
    ContentDecoder decoder(codings);
    Outcome o;
    // Notes the error and its position first, then calls the decoder again. A failed decoder has
    // to repeat its error from decode() and finish() and keep failedAt where it was, so the
    // position is saved before those calls.
    auto failed = [&](const Error& e, bool atFinish) {
        o.error = e;
        o.atFinish = atFinish;
        o.failedAt = decoder.failedAt();
        o.consumed = decoder.consumed();
        // The error stays, and nothing more comes out.
        std::string more;
        const Result<std::size_t> again = decoder.decode(more, 100);
        EXPECT_FALSE(again.ok());
        if (!again.ok()) {
            EXPECT_EQ(again.error().message, e.message);
            EXPECT_EQ(again.error().reason, e.reason);
        }
        EXPECT_TRUE(more.empty());
        const Result<void> end = decoder.finish();
        EXPECT_FALSE(end.ok());
        if (!end.ok()) {
            EXPECT_EQ(end.error().reason, e.reason);
        }
        EXPECT_EQ(decoder.failedAt(), o.failedAt);
        return o;
    };
    std::size_t at = 0;
    // A body without bytes skips the loop, and finish() alone judges it.
    while (at < body.size()) {
        const std::size_t left = body.size() - at;
        // A plan may ask for more than there is, for example 5000 bytes with 10 left, and gets the
        // 10. The lower bound of 1 makes the loop move on. The bounds are in order because left is
        // at least 1 here.
        const std::size_t len = std::clamp<std::size_t>(plan.pieces(at, left), 1, left);
        const auto piece = std::make_unique<std::string>(body.substr(at, len));
        decoder.feed(*piece);
        at += len;
        // The piece is freed at the end of this round, so the decoder has to be emptied before the
        // next feed. A result of 0 means that nothing more can come out of the bytes fed so far.
        for (;;) {
            const std::size_t before = o.data.size();
            const std::size_t max = plan.maxes();
            const Result<std::size_t> r = decoder.decode(o.data, max);
            if (!r.ok()) {
                // A failing call appends nothing. Bytes decoded before the fault must therefore
                // come out of an earlier call that succeeds, and the error follows on a call of
                // its own.
                EXPECT_EQ(o.data.size(), before);
                return failed(r.error(), false);
            }
            EXPECT_LE(*r, max);
            EXPECT_EQ(o.data.size(), before + *r);
            if (*r == 0)
                break;
        }
        // The decoder cannot have used more than it was given; after a success the count must
        // equal the whole body, which expectDecodes checks.
        EXPECT_LE(decoder.consumed(), at);
    }
    // A body that stops too early gives no error while decoding, because more input could still
    // follow. Only this call tells the decoder that none will.
    const Result<void> end = decoder.finish();
    if (!end.ok())
        return failed(end.error(), true);
    o.consumed = decoder.consumed();
    return o;
}

void expectDecodes(const std::vector<Coding>& codings, std::string_view body, const std::string& data, const Plan& plan)
{
    SCOPED_TRACE(plan.name);
    const Outcome o = decodeBody(codings, body, plan);
    // Ends just this function, so the caller goes on with its other plans.
    ASSERT_FALSE(o.error) << describe(o);
    EXPECT_EQ(o.data.size(), data.size());
    // Compared as a bool, since a comparison macro given the two strings would print megabytes on
    // a mismatch. The size check above gives the first hint instead.
    EXPECT_TRUE(o.data == data) << "the decoded bytes differ";
    EXPECT_EQ(o.consumed, body.size());
}

// Plans that take a body of this size in reasonable time.
std::vector<Plan> plansFor(std::size_t bodySize, std::size_t dataSize)
{
    // The first four plans run for any size. The others cost a feed per byte or per few bytes of
    // body, or a decode() call per byte of data, so size limits guard them: the 3 MiB sample sent
    // as identity gets four plans, an empty one all seven.
    std::vector<Plan> plans = {whole(), whole(1 * kMiB), randomly(7, 100000, 100000), randomly(8, 5000, 300)};
    if (bodySize <= 300 * kKiB)
        plans.push_back(everyByte());
    if (bodySize <= 1 * kMiB)
        plans.push_back(randomly(9, 64, 64));
    if (dataSize <= 64 * kKiB)
        plans.push_back(whole(1));
    return plans;
}

// ---- Round trips.

struct Sample {
    const char* name;
    std::string data;
};

// The samples are built on the first call and then shared by all the encodings, so the megabytes
// are not made anew for each.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> s = {
        {"empty", ""},
        {"one byte", "x"},
        {"small text", "Hello, world!\r\n"},
        {"all byte values", patternBytes(3000, 7, 1)},
        {"3 MiB of noise", noiseBytes(3 * kMiB, 11)},
        {"4 MiB of text", wordText(4 * kMiB, 12)},
    };
    return s;
}

struct Encoding {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Coding coding;
    std::function<std::string(std::string_view)> encode;
};

class ContentDecoderRoundTrip : public ::testing::TestWithParam<Encoding> {};

// Every sample is encoded once and then decoded under each plan that fits its size, so a failure
// that depends on where the pieces end shows up with the plan's name.
TEST_P(ContentDecoderRoundTrip, ByteExactInEveryPlan)
{
    const Encoding& e = GetParam();
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const std::string body = e.encode(sample.data);
        for (const Plan& plan : plansFor(body.size(), sample.data.size()))
            expectDecodes({e.coding}, body, sample.data, plan);
    }
}

std::vector<Encoding> encodings()
{
    using V = std::string_view;
    // The window argument follows zlib's convention: 15 gives a zlib wrapper, 16 more gives gzip,
    // and a negative number gives raw deflate. The small window matters for telling zlib from raw:
    // its log of 9 makes the first header byte 0x18 instead of 0x78, so a decoder that looked for
    // 0x78 alone would fail this row.
    return {
        {"identity", C::Identity, [](V d) { return std::string(d); }},
        {"gzip", C::Gzip, [](V d) { return gzipEncode(d); }},
        {"gzip_level_1", C::Gzip, [](V d) { return zlibEncode(d, 16 + 15, 1); }},
        {"gzip_stored", C::Gzip, [](V d) { return zlibEncode(d, 16 + 15, 0); }},
        {"deflate_zlib", C::Deflate, [](V d) { return zlibEncode(d, 15); }},
        {"deflate_zlib_small_window", C::Deflate, [](V d) { return zlibEncode(d, 9, 9); }},
        {"deflate_raw", C::Deflate, [](V d) { return zlibEncode(d, -15); }},
        {"deflate_raw_stored", C::Deflate, [](V d) { return zlibEncode(d, -15, 0); }},
        {"br", C::Brotli, [](V d) { return brotliEncode(d); }},
        {"br_16_MiB_window", C::Brotli, [](V d) { return brotliEncode(d, 7, 24); }},
        {"zstd", C::Zstd, [](V d) { return zstdEncode(d); }},
        {"zstd_level_9", C::Zstd, [](V d) { return zstdEncode(d, 9); }},
        {"zstd_streamed_checksum", C::Zstd, [](V d) { return zstdStreamEncode(d, true); }},
    };
}

INSTANTIATE_TEST_SUITE_P(ContentCodings, ContentDecoderRoundTrip, ::testing::ValuesIn(encodings()),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

TEST(ContentDecoder, DeflateTellsZlibFromRawByTheFirstTwoBytes)
{
    const std::string data = wordText(200 * kKiB, 3);
    // The level changes the second header byte of the zlib form and the first block of the raw
    // form, where level 0 stores the data. Going through all ten tries the choice on different
    // leading bytes.
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string wrapped = zlibEncode(data, 15, level);
        const std::string raw = zlibEncode(data, -15, level);
        // What a zlib header is: CM 8, CINFO 7, a multiple of 31.
        const auto cmf = static_cast<unsigned char>(wrapped[0]);
        const auto flg = static_cast<unsigned char>(wrapped[1]);
        ASSERT_EQ(cmf, 0x78);
        // For example 0x78 0x9c gives 120 * 256 + 156 = 30876, which is 31 * 996.
        ASSERT_EQ((cmf * 256 + flg) % 31, 0);
        for (const std::string* body : {&wrapped, &raw}) {
            // The first piece one byte long: the choice waits for the second.
            const Plan firstByteAlone{"first byte alone",
                                      [](std::size_t at, std::size_t left) { return at == 0 ? 1 : left; },
                                      [] { return 64 * kKiB; }};
            expectDecodes({C::Deflate}, *body, data, firstByteAlone);
            expectDecodes({C::Deflate}, *body, data, whole());
        }
    }
}

TEST(ContentDecoder, ZlibDataWithAPresetDictionaryIsRefused)
{
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    const std::string dictionary = "common words";
    // Has to come after deflateInit and before the first deflate call. It makes zlib set the
    // dictionary flag and write a four-byte id after the two header bytes, so the header takes
    // offsets 0 to 5.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    std::string data = "common words again", body(100, '\0');
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(body.data());
    z.avail_out = static_cast<uInt>(body.size());
    // Z_STREAM_END shows that the whole stream fitted into the 100 bytes in one call; total_out
    // then cuts off the unused rest.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    body.resize(z.total_out);
    deflateEnd(&z);

    const Outcome o = decodeBody({C::Deflate}, body, everyByte());
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, "deflate");
    EXPECT_EQ(o.error->reason, zError(Z_NEED_DICT));
    EXPECT_EQ(o.failedAt, 5u); // the last byte of the dictionary's id
}

// In the first body the second byte settles the choice and also ends the stream. 0x03 0x00 cannot
// be zlib: its low four bits are 3 instead of 8, and 768 is not a multiple of 31. The explicit
// length of 2 keeps the zero byte in the string.
TEST(ContentDecoder, ShortDeflateBodies)
{
    // The shortest raw stream (an empty fixed block, two bytes) and the empty
    // zlib stream: the choice is made from exactly the bytes there are.
    expectDecodes({C::Deflate}, std::string("\x03\x00", 2), "", everyByte());
    expectDecodes({C::Deflate}, zlibEncode("", 15), "", everyByte());
    expectDecodes({C::Deflate}, zlibEncode("", -15), "", everyByte());
    expectDecodes({C::Deflate}, zlibEncode("a", -15), "a", everyByte());
}

// The empty member in the middle gives no output, and the decoder must not take that for the end
// of the body. The plan with max 1 also stops the output inside members and at their borders.
TEST(ContentDecoder, GzipMembersOneAfterAnotherAreOneBody)
{
    const std::string third = noiseBytes(100 * kKiB, 5);
    const std::string body = gzipEncode("first ") + gzipEncode("") + gzipEncode("second ") + gzipEncode(third);
    const std::string data = "first second " + third;
    for (const Plan& plan : {whole(), everyByte(), everyByte(1), randomly(3, 300, 50)})
        expectDecodes({C::Gzip}, body, data, plan);
}

// Mixes skippable frames, a frame without data, and frames with and without a checksum. The
// skipped content must not show in the output, yet its bytes count as consumed, since
// expectDecodes wants the whole body used.
TEST(ContentDecoder, ZstdFramesOneAfterAnotherAreOneBody)
{
    const std::string big = wordText(700 * kKiB, 6);
    const std::string body = skippableFrame("ignored") + zstdEncode("first ") + skippableFrame("12345", 0x5f) +
                             zstdStreamEncode(big, true) + skippableFrame("") + zstdEncode("") +
                             zstdStreamEncode("last", false);
    const std::string data = "first " + big + "last";
    for (const Plan& plan : {whole(), everyByte(), randomly(4, 300, 50), randomly(5, 70000, 200000)})
        expectDecodes({C::Zstd}, body, data, plan);
}

TEST(ContentDecoder, OnlySkippableFramesAreAnEmptyBody)
{
    expectDecodes({C::Zstd}, skippableFrame("x") + skippableFrame(""), "", everyByte());
}

// No bytes at all is a valid empty body even for gzip, although not one header byte arrived. A
// single byte of a header is already a truncated body, as ATruncatedBodyFailsAtItsEnd shows.
TEST(ContentDecoder, ABodyWithoutBytesIsEmptyWhateverTheCodings)
{
    for (const std::vector<Coding>& codings :
         std::vector<std::vector<Coding>>{{}, {C::Gzip}, {C::Deflate}, {C::Brotli}, {C::Zstd}, {C::Gzip, C::Brotli}}) {
        SCOPED_TRACE(codingListText(codings));
        expectDecodes(codings, "", "", whole());
        // An empty piece fed changes nothing.
        ContentDecoder decoder(codings);
        decoder.feed("");
        std::string out;
        const Result<std::size_t> r = decoder.decode(out, 100);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, 0u);
        EXPECT_TRUE(decoder.finish().ok());
    }
}

// ---- Stacks.

TEST(ContentDecoder, AStackIsUndoneFromTheRight)
{
    const std::string data = wordText(2 * kMiB, 21);
    // gzip applied first, then br: br comes off first.
    const std::string body = brotliEncode(gzipEncode(data));
    for (const Plan& plan : {whole(), randomly(1, 100000, 100000), randomly(2, 3000, 200)})
        expectDecodes({C::Gzip, C::Brotli}, body, data, plan);

    // The other order undoes gzip first, and that is not gzip data.
    const Outcome wrong = decodeBody({C::Brotli, C::Gzip}, body, whole());
    ASSERT_TRUE(wrong.error);
    // The last coding in the list is the first to see the body, so its name is the one in the
    // error.
    EXPECT_EQ(wrong.error->message, "gzip");
}

// Each stage gets its input in whatever portions the stage before it hands on. A stage that has no
// output yet must not pass for one that has ended, which the small limits bring out, such as 30
// bytes of output a call.
TEST(ContentDecoder, TenDeepStack)
{
    const std::vector<Coding> codings = {C::Gzip,     C::Brotli, C::Zstd,   C::Deflate, C::Gzip,
                                         C::Identity, C::Zstd,   C::Brotli, C::Deflate, C::Gzip};
    const std::string data = wordText(1 * kMiB, 22) + noiseBytes(300 * kKiB, 23);
    const std::string body = encodeStack(codings, data);
    for (const Plan& plan : {whole(), everyByte(), randomly(3, 20000, 70000), randomly(4, 100, 30)})
        expectDecodes(codings, body, data, plan);
}

TEST(ContentDecoder, IdentityInAListChangesNothing)
{
    const std::string data = wordText(100 * kKiB, 24);
    expectDecodes({C::Identity}, data, data, everyByte(7));
    expectDecodes({C::Identity, C::Identity}, data, data, whole());
    // The identities add no bytes, so the body is the plain gzip data although the list has three
    // codings.
    expectDecodes({C::Identity, C::Gzip, C::Identity}, gzipEncode(data), data, randomly(5, 1000, 1000));
}

TEST(ContentDecoder, AnInnerErrorNamesTheInnerCodingWithinTheBody)
{
    const std::string data = wordText(3 * kMiB, 25);
    std::string gz = gzipEncode(data);
    // The last eight bytes are the CRC and the length, four each, so this is the third byte of the
    // CRC. The compressed data before it stays whole, which is why all of the output can be
    // compared below.
    gz[gz.size() - 6] ^= 0x01; // the CRC: found only at the end of the gzip data
    const std::string body = zstdEncode(gz);
    for (const Plan& plan : {whole(), randomly(6, 20000, 70000)}) {
        SCOPED_TRACE(plan.name);
        const Outcome o = decodeBody({C::Gzip, C::Zstd}, body, plan);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message, "gzip");
        EXPECT_EQ(o.error->reason, "incorrect data check");
        EXPECT_FALSE(o.atFinish);
        // The offset counts in the zstd body that was fed and not in the gzip data inside it.
        EXPECT_LT(o.failedAt, body.size());
        EXPECT_TRUE(o.data == data) << "every byte before the check came out";
    }

    // The inner data cut short: the outer data is whole, the inner is not.
    const std::string cut = gzipEncode(data).substr(0, 1000);
    const std::string outer = brotliEncode(cut);
    const Outcome o = decodeBody({C::Gzip, C::Brotli}, outer, whole());
    ASSERT_TRUE(o.error);
    EXPECT_TRUE(o.atFinish);
    EXPECT_EQ(o.error->message, "gzip");
    EXPECT_EQ(o.error->reason, kTruncated);
    // The brotli data ends properly, so the missing rest of the gzip data shows at finish(), and
    // the offset is the end of the outer body.
    EXPECT_EQ(o.failedAt, outer.size());
}

// ---- Broken bodies.

// Every plan gives the same error at the same place. Not for br (exact false):
// libbrotli checks more of its data when its input runs out, so with smaller
// pieces it may fail sooner and for another reason; there every plan fails, as
// br, within the body, with data that agree as far as both go.
Outcome sameInEveryPlan(const std::vector<Coding>& codings, const std::string& body, bool exact = true)
{
    // The run with the whole body at once is the reference. It is also the result, so callers
    // check reason and offset on this one outcome and the loop carries them over to the other
    // plans.
    const Outcome first = decodeBody(codings, body, whole());
    for (const Plan& plan : {everyByte(), everyByte(1), randomly(11, 50, 20), randomly(12, 5000, 100000)}) {
        SCOPED_TRACE(plan.name);
        const Outcome o = decodeBody(codings, body, plan);
        if (exact) {
            EXPECT_EQ(describe(o), describe(first));
            EXPECT_EQ(o.consumed, first.consumed);
            EXPECT_EQ(o.atFinish, first.atFinish);
            EXPECT_TRUE(o.data == first.data) << o.data.size() << " bytes against " << first.data.size();
            continue;
        }
        EXPECT_EQ(o.error.has_value(), first.error.has_value()) << describe(o) << " against " << describe(first);
        if (o.error && first.error) {
            EXPECT_EQ(o.error->message, first.error->message);
            EXPECT_LE(o.failedAt, body.size());
        }
        // One run may stop sooner than the other, so only the stretch that both produced is
        // compared.
        const std::size_t common = std::min(o.data.size(), first.data.size());
        EXPECT_TRUE(o.data.compare(0, common, first.data, 0, common) == 0);
    }
    return first;
}

TEST(ContentDecoder, BadGzipHeader)
{
    struct Row {
        std::size_t at;
        char value;
        const char* reason;
        std::uint64_t failedAt; // zlib reads the bytes in pairs here
    };
    // The bytes broken here are the two of the magic number, the method and the flags. They are
    // judged as 0 with 1 and 2 with 3, so a bad method at offset 2 is reported at 3, the end of
    // its pair.
    const std::vector<Row> rows = {
        {0, 0x1e, "incorrect header check", 1},
        {1, 0x00, "incorrect header check", 1},
        {2, 0x07, "unknown compression method", 3},
        {3, static_cast<char>(0xe0), "unknown header flags set", 3},
    };
    const std::string good = gzipEncode("some text");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        std::string body = good;
        body[row.at] = row.value;
        const Outcome o = sameInEveryPlan({C::Gzip}, body);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message, "gzip");
        EXPECT_EQ(o.error->reason, row.reason);
        EXPECT_EQ(o.failedAt, row.failedAt);
        EXPECT_TRUE(o.data.empty());
    }
}

TEST(ContentDecoder, ALabelOnDataOfAnotherKind)
{
    // The text is a near miss for zlib: 'H' is 0x48, whose low four bits are the 8 a zlib header
    // has. But 0x48 * 256 + 0x65 is 18533, which leaves 26 when divided by 31, so the deflate case
    // below is treated as raw.
    const std::string text = "Hello, world! This is plain text, not compressed at all.\r\n";
    const Outcome gz = sameInEveryPlan({C::Gzip}, text);
    ASSERT_TRUE(gz.error);
    EXPECT_EQ(gz.error->message, "gzip");
    EXPECT_EQ(gz.error->reason, "incorrect header check");
    EXPECT_EQ(gz.failedAt, 1u);

    // zstd fails at the first byte that is not a frame's magic number.
    const Outcome zs = sameInEveryPlan({C::Zstd}, text);
    ASSERT_TRUE(zs.error);
    EXPECT_EQ(zs.error->message, "zstd");
    EXPECT_EQ(zs.error->reason, ZSTD_getErrorString(ZSTD_error_prefix_unknown));
    EXPECT_EQ(zs.failedAt, 0u);
    std::string almost = zstdEncode("abc");
    almost[2] = 'x';
    // The first two bytes of the magic number still match, so the error moves to the changed byte
    // at offset 2.
    EXPECT_EQ(sameInEveryPlan({C::Zstd}, almost).failedAt, 2u);

    // Raw deflate as far as the first two bytes tell; then not deflate either.
    const Outcome df = sameInEveryPlan({C::Deflate}, text);
    ASSERT_TRUE(df.error);
    EXPECT_EQ(df.error->message, "deflate");
    EXPECT_LT(df.failedAt, 5u);

    // gzip data labelled zstd, and zstd data labelled gzip.
    EXPECT_EQ(sameInEveryPlan({C::Zstd}, gzipEncode(text)).failedAt, 0u);
    EXPECT_EQ(sameInEveryPlan({C::Gzip}, zstdEncode(text)).failedAt, 1u);
}

TEST(ContentDecoder, AFlippedByteInTheMiddle)
{
    const std::string data = wordText(300 * kKiB, 31) + noiseBytes(100 * kKiB, 32);
    struct Row {
        const char* name;
        Coding coding;
        std::string body;
        bool checked; // a checksum makes the error certain
    };
    const std::vector<Row> rows = {
        {"gzip", C::Gzip, gzipEncode(data), true},
        {"zlib", C::Deflate, zlibEncode(data, 15), true},
        {"raw deflate", C::Deflate, zlibEncode(data, -15), false},
        {"br", C::Brotli, brotliEncode(data), false},
        {"zstd with checksum", C::Zstd, zstdStreamEncode(data, true), true},
        {"zstd", C::Zstd, zstdEncode(data), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::size_t at : {row.body.size() / 3, row.body.size() / 2}) {
            SCOPED_TRACE(at);
            std::string body = row.body;
            // The XOR flips four bits, so the byte differs whatever its value was.
            body[at] = static_cast<char>(body[at] ^ 0x55);
            const Outcome o = sameInEveryPlan({row.coding}, body, row.coding != C::Brotli);
            // Without a checksum the damage may decode to something. That is accepted if the row
            // has no checksum and the output really differs from the data.
            if (!o.error) {
                EXPECT_FALSE(row.checked);
                EXPECT_FALSE(o.data == data);
                continue;
            }
            EXPECT_EQ(o.error->message, codingName(row.coding));
            EXPECT_FALSE(o.error->reason.empty());
            EXPECT_FALSE(o.atFinish);
            // Never before the broken byte, never past the body.
            EXPECT_GE(o.failedAt, at);
            EXPECT_LT(o.failedAt, body.size());
        }
    }
}

TEST(ContentDecoder, ATruncatedBodyFailsAtItsEnd)
{
    const std::string data = wordText(200 * kKiB, 41) + noiseBytes(50 * kKiB, 42);
    const std::vector<std::pair<std::vector<Coding>, std::string>> rows = {
        {{C::Gzip}, gzipEncode(data)},
        {{C::Deflate}, zlibEncode(data, 15)},
        {{C::Deflate}, zlibEncode(data, -15)},
        {{C::Brotli}, brotliEncode(data)},
        {{C::Zstd}, zstdEncode(data)},
        {{C::Zstd}, zstdStreamEncode(data, true)},
        {{C::Gzip, C::Zstd}, zstdEncode(gzipEncode(data))},
    };
    for (const auto& [codings, body] : rows) {
        SCOPED_TRACE(codingListText(codings));
        // The three cuts leave the first byte, half the body, and all but the last byte. With the
        // last one the gzip data itself may be complete and just its trailer short, which must
        // still count as truncated.
        for (const std::size_t cut : {std::size_t{1}, body.size() / 2, body.size() - 1}) {
            SCOPED_TRACE(cut);
            const Outcome o = sameInEveryPlan(codings, body.substr(0, cut));
            ASSERT_TRUE(o.error);
            EXPECT_TRUE(o.atFinish);
            // In the gzip and zstd row both layers are cut short, and the outer one, last in the
            // list, is named.
            EXPECT_EQ(o.error->message, codingName(codings.back()));
            EXPECT_EQ(o.error->reason, kTruncated);
            EXPECT_EQ(o.failedAt, cut);
            EXPECT_EQ(o.consumed, cut);
            EXPECT_TRUE(std::string_view(data).substr(0, o.data.size()) == o.data) << "a prefix of the data";
        }
    }
    // A second gzip member that has only begun.
    const std::string twoMembers = gzipEncode("abc") + "\x1f";
    const Outcome o = sameInEveryPlan({C::Gzip}, twoMembers);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->reason, kTruncated);
    EXPECT_EQ(o.data, "abc");
}

TEST(ContentDecoder, TrailingDataFailsWhereItBegins)
{
    const std::string data = wordText(100 * kKiB, 51);
    const std::vector<std::pair<std::vector<Coding>, std::string>> rows = {
        {{C::Gzip}, gzipEncode(data)},         {{C::Deflate}, zlibEncode(data, 15)},
        {{C::Deflate}, zlibEncode(data, -15)}, {{C::Brotli}, brotliEncode(data)},
        {{C::Zstd}, zstdEncode(data)},         {{C::Gzip, C::Brotli}, brotliEncode(gzipEncode(data))},
    };
    // The garbage may begin as the next gzip member or zstd frame would.
    const std::vector<std::string> garbages = {"GARBAGE", std::string("\0", 1), std::string("\x1f\x00", 2),
                                               std::string("\x28\xb5\x2f\x00", 4), "\r\n"};
    for (const auto& [codings, body] : rows) {
        SCOPED_TRACE(codingListText(codings));
        // The offset is where the garbage starts, even if it shows itself later: the zstd magic
        // number with a wrong fourth byte is still reported at its first byte. This differs from a
        // bad magic number at the start of the body, which is reported at the byte that is wrong.
        for (const std::string& garbage : garbages) {
            const Outcome o = sameInEveryPlan(codings, body + garbage);
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->message, codingName(codings.back()));
            EXPECT_EQ(o.error->reason, kTrailing);
            EXPECT_EQ(o.failedAt, body.size());
            EXPECT_TRUE(o.data == data) << "everything before the garbage came out";
        }
    }
}

TEST(ContentDecoder, ZstdWindowAbove8MiBIsRefused)
{
    const std::string data = wordText(64 * kKiB, 61);
    // 8 MiB is the most a frame may ask for.
    expectDecodes({C::Zstd}, zstdStreamEncode(data, false, 23), data, whole());

    // The descriptor's upper five bits hold the window's log less 10, so 24 gives 14, and 14 << 3
    // is the byte checked next. The streamed encoder is needed because it does not know the size:
    // 64 KiB of known size would need a far smaller window than the one asked for.
    const std::string big = zstdStreamEncode(data, false, 24);
    // Magic number, frame header descriptor, window descriptor: 16 MiB.
    ASSERT_EQ(static_cast<unsigned char>(big[5]), 14 << 3);
    const Outcome o = sameInEveryPlan({C::Zstd}, big);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, "zstd");
    EXPECT_EQ(o.error->reason, ZSTD_getErrorString(ZSTD_error_frameParameter_windowTooLarge));
    EXPECT_EQ(o.failedAt, 5u); // the header's last byte
    EXPECT_TRUE(o.data.empty());

    // Also in a later frame.
    const std::string second = zstdEncode("ok") + big;
    const Outcome later = sameInEveryPlan({C::Zstd}, second);
    ASSERT_TRUE(later.error);
    // The offset goes on across frames: the length of the first frame, then the window descriptor
    // at offset 5 of the second.
    EXPECT_EQ(later.failedAt, zstdEncode("ok").size() + 5);
    EXPECT_EQ(later.data, "ok");
}

// In the header, 0x20 announces a one-byte content size and 0x0a makes it 10. The block header
// 0x31 is 1 + 6 * 8: the last block, raw, with 6 bytes. The body has 4 + 2 + 3 + 6 = 15 bytes, so
// the error comes at offset 14, after five of the six letters are out.
TEST(ContentDecoder, ZstdFrameShorterThanItsHeaderSays)
{
    // A frame of 10 bytes by its header, with one raw block of 6. zstd hands
    // out a raw block as it comes and checks the size at its last byte.
    const std::string body =
        std::string("\x28\xb5\x2f\xfd", 4) + "\x20\x0a" + std::string("\x31\x00\x00", 3) + "abcdef";
    const Outcome o = sameInEveryPlan({C::Zstd}, body);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->reason, ZSTD_getErrorString(ZSTD_error_corruption_detected));
    EXPECT_EQ(o.failedAt, body.size() - 1);
    EXPECT_EQ(o.data, "abcde");
}

// ---- Bounded memory.

// n zero bytes as one gzip member, compressed a piece at a time.
std::string gzipOfZeros(std::size_t n)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::vector<unsigned char> zeros(1 * kMiB, 0);
    std::vector<unsigned char> buf(64 * kKiB);
    std::string out;
    std::size_t left = n;
    int r = Z_OK;
    do {
        const std::size_t take = std::min(left, zeros.size());
        // The same zeros serve as input in each round. The cast is needed because next_in points
        // to non-const bytes unless zlib is built otherwise; deflate just reads them.
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(take);
        left -= take;
        // Asked after left has gone down, so the round that takes the last bytes also ends the
        // stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that deflate has more to give, so it is called again until
        // some room is left. Going on to the next input before that would drop the pending output.
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            r = deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    EXPECT_EQ(r, Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

TEST(ContentDecoder, AGzipBombComesOutAPieceAtATime)
{
    const std::size_t size = 200 * kMiB;
    const std::string bomb = gzipOfZeros(size);
    // Shows that the body really is a bomb: 200 MiB out of less than 300 KiB is more than 680 to
    // 1.
    ASSERT_LT(bomb.size(), 300 * kKiB);
    for (const std::vector<Coding>& codings : std::vector<std::vector<Coding>>{{C::Gzip}, {C::Gzip, C::Identity}}) {
        ContentDecoder decoder(codings);
        // The bomb is fed in one go, so the limit on a call's output is all that holds the decoder
        // back.
        decoder.feed(bomb);
        const std::size_t max = 64 * kKiB;
        std::string out;
        std::uint64_t total = 0;
        bool nonZero = false;
        for (;;) {
            out.clear();
            const Result<std::size_t> r = decoder.decode(out, max);
            ASSERT_TRUE(r.ok()) << r.error().reason;
            ASSERT_LE(out.size(), max);
            // The size alone would not show a large reserve, so the capacity is bounded too. It
            // may exceed max because strings grow by more than they need.
            ASSERT_LE(out.capacity(), 2 * max);
            if (*r == 0)
                break;
            // Collected in a flag and checked once after the loop, so a wrong decoder gives one
            // failure and not thousands.
            nonZero = nonZero || out.find_first_not_of('\0') != std::string::npos;
            total += *r;
        }
        EXPECT_TRUE(decoder.finish().ok());
        EXPECT_EQ(total, size);
        EXPECT_FALSE(nonZero);
        EXPECT_EQ(decoder.consumed(), bomb.size());
    }
}

TEST(ContentDecoder, AStackedBombComesOutAPieceAtATime)
{
    // gzip of 200 MiB of zeros, then br and zstd over it: every stage stays
    // within its buffers.
    const std::string body = zstdEncode(brotliEncode(gzipOfZeros(200 * kMiB)));
    ContentDecoder decoder({C::Gzip, C::Brotli, C::Zstd});
    decoder.feed(body);
    std::string out;
    std::uint64_t total = 0;
    // The loop ends at the first 0, so decode() must not return 0 while a stage still holds data;
    // the total would then fall short. At 32 KiB a call, 200 MiB take at least 6400 calls.
    for (;;) {
        out.clear();
        const Result<std::size_t> r = decoder.decode(out, 32 * kKiB);
        ASSERT_TRUE(r.ok()) << r.error().reason;
        ASSERT_LE(out.size(), 32 * kKiB);
        if (*r == 0)
            break;
        total += *r;
    }
    EXPECT_TRUE(decoder.finish().ok());
    EXPECT_EQ(total, 200 * kMiB);
}

TEST(ContentDecoder, ALargeMaxIsTakenInPieces)
{
    // Even with max far larger than the data, a call appends a bounded amount.
    const std::string data = wordText(5 * kMiB, 71);
    const std::string body = gzipEncode(data);
    ContentDecoder decoder({C::Gzip});
    decoder.feed(body);
    std::string out;
    for (;;) {
        const std::size_t before = out.size();
        // out is not cleared here, so from the second call on its size plus this limit would wrap
        // around if the decoder added them. With at most 1 MiB a call, the 5 MiB need five calls
        // or more before the 0.
        const Result<std::size_t> r = decoder.decode(out, SIZE_MAX);
        ASSERT_TRUE(r.ok());
        ASSERT_LE(*r, 1 * kMiB);
        ASSERT_EQ(out.size(), before + *r);
        if (*r == 0)
            break;
    }
    EXPECT_TRUE(decoder.finish().ok());
    EXPECT_TRUE(out == data);
}

} // namespace
