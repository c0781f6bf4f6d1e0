/*
 * Checks how a received chunk is divided into header and body. boxLines turns the raw bytes into
 * the lines shown, scanHeader looks in these for the empty line and the Content-Length, and
 * findBodyStart maps the index of the empty line back to a position in the raw bytes. A table
 * covers single responses with their expected outcome. A random test then compares the bytes
 * before a found start with the header lines, also when part of the chunk has not arrived.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "response/body_start.h"
#include "response/header_scan.h"
#include "response/shown_chunk.h"

using namespace std::string_literals;

namespace {

// The lines the response box shows for a chunk (the box makes every lone CR
// or LF a line break).
std::vector<std::string> boxLines(const std::string& raw)
{
    // The breaks are unified before the split, so CR LF, lone CR and lone LF give the same lines.
    // The lines therefore cannot tell how many bytes a break took, which is why findBodyStart
    // needs the raw bytes as well.
    return splitLines(normalizeBreaks(shownChunkText(raw)));
}

// The first two follow from scanHeader alone. The other three name what findBodyStart reports for
// a complete header with an accepted length.
enum class Outcome { HeaderError, NoLength, Unclear, LfNotArrived, Body };

// Gives text for EXPECT_STREQ, so that a failure shows the two outcomes by name and not as
// numbers.
const char* name(Outcome o)
{
    switch (o) {
    case Outcome::HeaderError:
        return "HeaderError";
    case Outcome::NoLength:
        return "NoLength";
    case Outcome::Unclear:
        return "Unclear";
    case Outcome::LfNotArrived:
        return "LfNotArrived";
    case Outcome::Body:
        return "Body";
    }
    return "?";
}

struct Row {
    const char* what;
    std::string raw;
    Outcome outcome;
    std::int32_t contentLength = -1; // checked unless the header is incomplete
    // The index of the empty line, counted from 0: a status line and one field before it give 2.
    int headerEnd = -1;              // checked unless the header is incomplete
    std::string body{};              // this chunk's body bytes, checked for Body
};

// Makes a chunk of 99999 bytes, 44 of header and 99955 of body. As 7 and 256 have no common
// factor, i * 7 % 256 runs through the 256 byte values before it repeats, so the body begins with
// a zero byte and holds many more, along with CR and LF.
std::string bigChunk()
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    std::string raw = head;
    for (std::size_t i = 0; raw.size() < 99999; ++i)
        raw += static_cast<char>(i * 7 % 256);
    return raw;
}

std::vector<Row> rows()
{
    const std::string big = bigChunk();
    // The header comes first, so find meets its closing breaks at 40 and the body starts at 44.
    const std::size_t bigHead = big.find("\r\n\r\n") + 4;
    // A length is digits with optional blanks or tabs around them, under a name in capital or
    // small letters. Repeated values must agree as numbers, so 5 and 05 do, and a faulty line
    // refuses the length even after a good one. 2147483647 is accepted and 2147483648 is not. The
    // body column holds what follows the header without cutting it to the length: abcdef stands
    // beside a length of 3.
    return {
        {"complete, CR LF", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", Outcome::Body, 5, 2, "hello"},
        {"status line only, no header end", "HTTP/1.1 200 OK", Outcome::HeaderError},
        {"chunk ends after a header line", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", Outcome::HeaderError},
        {"chunk ends inside a header line", "HTTP/1.1 200 OK\r\nContent-Le", Outcome::HeaderError},
        {"zero byte inside the header", "HTTP/1.1 200 OK\r\nCont\0ent-Length: 5\r\n\r\nhello"s, Outcome::HeaderError},
        {"empty box", "", Outcome::NoLength, -1, 0},
        {"empty line first", "\r\nabc", Outcome::NoLength, -1, 0},
        {"no Content-Length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nabc", Outcome::NoLength, -1, 2},
        {"Content-Length only in the body", "HTTP/1.1 200 OK\r\n\r\nContent-Length: 5\r\n", Outcome::NoLength, -1, 1},
        {"value not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", Outcome::NoLength, -1, 2},
        {"value with a trailing blank", "HTTP/1.1 200 OK\r\nContent-Length: 5 \r\n\r\nhello", Outcome::Body, 5, 2,
         "hello"},
        {"tabs around the value", "HTTP/1.1 200 OK\r\nContent-Length:\t 5\t\r\n\r\nhello", Outcome::Body, 5, 2,
         "hello"},
        {"capitals", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 5\r\n\r\nhello", Outcome::Body, 5, 2, "hello"},
        {"a sign", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", Outcome::NoLength, -1, 2},
        {"a blank inside the value", "HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\nhello", Outcome::NoLength, -1, 2},
        {"a list of equal values", "HTTP/1.1 200 OK\r\nContent-Length: 5 ,5\r\n\r\nhello", Outcome::Body, 5, 2,
         "hello"},
        {"a list of values that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello", Outcome::NoLength,
         -1, 2},
        {"a list with an empty value", "HTTP/1.1 200 OK\r\nContent-Length: 5,\r\n\r\nhello", Outcome::NoLength, -1, 2},
        {"a blank before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\nhello", Outcome::NoLength, -1, 2},
        {"a longer name", "HTTP/1.1 200 OK\r\nContent-Lengths: 5\r\n\r\nhello", Outcome::NoLength, -1, 2},
        {"nothing after the blank", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", Outcome::NoLength, -1, 2},
        {"two blanks before the value", "HTTP/1.1 200 OK\r\nContent-Length:  5\r\n\r\nhello", Outcome::Body, 5, 2,
         "hello"},
        {"no blank after the colon", "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello", Outcome::Body, 5, 2, "hello"},
        {"small letters", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", Outcome::Body, 5, 2, "hello"},
        {"prefix not at the line's start", "HTTP/1.1 200 OK\r\n Content-Length: 5\r\n\r\nhello", Outcome::NoLength, -1,
         2},
        {"negative value", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", Outcome::NoLength, -1, 2},
        {"two lines that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX: y\r\nContent-Length: 5\r\n\r\nhello",
         Outcome::NoLength, -1, 4},
        {"two lines that agree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length:05\r\n\r\nhello",
         Outcome::Body, 5, 3, "hello"},
        {"a later invalid line refuses", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: x\r\n\r\nhello",
         Outcome::NoLength, -1, 3},
        {"leading zeros", "HTTP/1.1 200 OK\r\nContent-Length: 0000000000000000051\r\n\r\nhello", Outcome::Body, 51, 2,
         "hello"},
        {"11 digits, first 10 too large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nhello",
         Outcome::NoLength, -1, 2},
        {"largest value", "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\nab", Outcome::Body, 2147483647, 2,
         "ab"},
        {"one above the largest", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nab", Outcome::NoLength, -1, 2},
        {"zero length, nothing after", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Outcome::Body, 0, 2, ""},
        {"body shorter than announced", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", Outcome::Body, 100, 2,
         "abc"},
        {"body longer than announced", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", Outcome::Body, 3, 2,
         "abcdef"},
        {"body not begun", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", Outcome::Body, 100, 2, ""},
        {"body begins with CR LF", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\r\nab", Outcome::Body, 4, 2, "\r\nab"},
        {"lone CR line ends", "HTTP/1.1 200 OK\rContent-Length: 3\r\rabc", Outcome::Body, 3, 2, "abc"},
        {"lone CR line ends, body begins with LF", "HTTP/1.1 200 OK\rContent-Length: 2\r\r\nX", Outcome::Body, 2, 2,
         "\nX"},
        {"lone LF line ends", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", Outcome::Unclear, 3, 2},
        {"lone LF line ends, CR bytes in the body", "HTTP/1.1 200 OK\nContent-Length: 4\n\n\r\r\rX", Outcome::Unclear,
         4, 2},
        {"first line CR LF, empty line lone CR", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\rXY", Outcome::Unclear, 2,
         2},
        {"chunk ends after the empty line's CR", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r", Outcome::LfNotArrived,
         100, 2},
        {"binary body with zero bytes", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n\0ab\0\r\n\xFF"s, Outcome::Body, 7,
         2, "\0ab\0\r\n\xFF"s},
        {"body of zero bytes only", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0\0\0"s, Outcome::Body, 3, 2,
         "\0\0\0"s},
        {"99999-byte chunk", big, Outcome::Body, 1000000, 2, big.substr(bigHead)},
    };
}

// Zero bytes show why two sources are used. One inside the header leaves the header incomplete,
// while those in a body do no harm, since the body is taken from row.raw and not from the lines
// shown.
TEST(HeaderAndBodyStart, EveryResponseOfTheTable)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        const std::vector<std::string> lines = boxLines(row.raw);
        const HeaderScan scan = scanHeader(lines);
        Outcome got;
        BodyStart start;
        if (!scan.complete) {
            got = Outcome::HeaderError;
        } else if (scan.contentLength < 0) {
            got = Outcome::NoLength;
        } else {
            // The kind of line end decides here. After lone CR lines, an LF behind the empty
            // line's CR is already the first byte of the body. After CR LF lines, a CR at the very
            // end of the chunk means that its LF has not arrived, and a CR followed by XY is
            // unclear. Lone LF line ends are unclear as well.
            start = findBodyStart(row.raw, lines, scan.headerEnd);
            got = start.status == BodyStartStatus::Found          ? Outcome::Body
                  : start.status == BodyStartStatus::LfNotArrived ? Outcome::LfNotArrived
                                                                  : Outcome::Unclear;
        }
        EXPECT_STREQ(name(got), name(row.outcome));
        if (row.outcome == Outcome::HeaderError)
            continue;
        EXPECT_EQ(scan.contentLength, row.contentLength);
        EXPECT_EQ(scan.headerEnd, row.headerEnd);
        if (got == Outcome::Body) {
            // Asserted because substr throws for a position beyond the size. A position equal to
            // the size is valid and gives the empty body of a response whose body has not begun.
            ASSERT_GE(start.position, 0);
            ASSERT_LE(static_cast<std::size_t>(start.position), row.raw.size());
            EXPECT_EQ(row.raw.substr(static_cast<std::size_t>(start.position)), row.body);
        }
    }
}

// A last line with no empty line after it may have been cut off by the end of the chunk, so it
// does not complete a header. No lines at all count as an empty line at index 0, which is complete
// but has no length.
TEST(HeaderScan, LastLineCountsOnlyBeforeTheEmptyLine)
{
    // Text after the empty line may end anywhere: the header is whole.
    EXPECT_TRUE(scanHeader({"HTTP/1.1 200 OK", "", "partial"}).complete);
    // Reading beyond the last line gives an empty line only for an empty box.
    EXPECT_FALSE(scanHeader({"HTTP/1.1 200 OK"}).complete);
    const HeaderScan empty = scanHeader({});
    EXPECT_TRUE(empty.complete);
    EXPECT_EQ(empty.headerEnd, 0);
    EXPECT_EQ(empty.contentLength, -1);
}

TEST(BodyStart, NeverBeyondTheReceivedBytes)
{
    // Bytes of line breaks and header text in every order: whatever the box
    // shows, a found start lies within the chunk, and only what the box shows
    // as header lies before it.
    std::mt19937 rng(20240611);
    // CR and LF stand twice among the 9 characters, so about 4 of 9 drawn bytes are breaks and
    // even short inputs often hold an empty line. The s suffix keeps the zero byte in the
    // alphabet.
    const std::string alphabet = "\r\n\r\nab: \0"s;
    for (int round = 0; round < 20000; ++round) {
        std::string raw;
        const int size = static_cast<int>(rng() % 24);
        for (int i = 0; i < size; ++i)
            raw += alphabet[rng() % alphabet.size()];
        const std::vector<std::string> lines = boxLines(raw);
        const HeaderScan scan = scanHeader(lines);
        if (!scan.complete)
            continue;
        // The lines come from the full input while the bytes are cut short, so the box may show
        // more than has been received. For a\r\n\r\nb the body starts at 5; with a cut of 4 that
        // start must not be reported as found.
        for (int cut = 0; cut <= size; ++cut) {
            const std::string_view received(raw.data(), static_cast<std::size_t>(cut));
            const BodyStart start = findBodyStart(received, lines, scan.headerEnd);
            if (start.status != BodyStartStatus::Found)
                continue;
            ASSERT_GE(start.position, 0);
            ASSERT_LE(start.position, cut) << "raw of " << size << " bytes";
            std::string header;
            for (int k = 0; k <= scan.headerEnd; ++k)
                header +=
                    (static_cast<std::size_t>(k) < lines.size() ? lines[static_cast<std::size_t>(k)] : "") + "\r\n"s;
            // normalizeBreaks makes lone breaks comparable with the CR LF of the rebuilt header.
            // Body text before the start, or header text after it, would make the two differ.
            ASSERT_EQ(normalizeBreaks(received.substr(0, static_cast<std::size_t>(start.position))), header);
        }
    }
}

} // namespace
