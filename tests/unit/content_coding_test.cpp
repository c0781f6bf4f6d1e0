/*
 * Checks the way from Content-Encoding field values to a list of Coding and back to text.
 * parseContentEncoding takes the values in the order received and gives one list, or an error
 * whose message is the token it did not know; codingName and codingListText turn codings into
 * their usual tokens. Tables hold most of the cases, and a scoped trace names the failing row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "response/content_coding.h"

namespace {

using C = Coding;

TEST(ContentCoding, NamesAreTheTokensServersSend)
{
    EXPECT_EQ(codingName(C::Identity), "identity");
    EXPECT_EQ(codingName(C::Gzip), "gzip");
    EXPECT_EQ(codingName(C::Deflate), "deflate");
    EXPECT_EQ(codingName(C::Brotli), "br");
    EXPECT_EQ(codingName(C::Zstd), "zstd");
}

struct ParseRow {
    const char* what;
    std::vector<std::string> fields;
    std::vector<Coding> codings;
};

TEST(ContentCoding, ParsesListsAndFields)
{
    // A token given twice stays twice, since each mention stands for a layer to undo. Aliases and
    // letter case are folded, but the order is kept across fields: "deflate, gzip" and then "br"
    // give three codings in that order.
    const std::vector<ParseRow> rows = {
        {"no field", {}, {}},
        {"one token", {"gzip"}, {C::Gzip}},
        {"every known token",
         {"identity, gzip, deflate, br, zstd"},
         {C::Identity, C::Gzip, C::Deflate, C::Brotli, C::Zstd}},
        {"x-gzip is gzip", {"x-gzip"}, {C::Gzip}},
        {"case does not matter",
         {"GZip, X-GZIP, DEFLATE, Br, ZSTD"},
         {C::Gzip, C::Gzip, C::Deflate, C::Brotli, C::Zstd}},
        {"order kept", {"br, gzip"}, {C::Brotli, C::Gzip}},
        {"several fields form one list", {"gzip", "br", "zstd"}, {C::Gzip, C::Brotli, C::Zstd}},
        {"lists in several fields", {"deflate, gzip", "br"}, {C::Deflate, C::Gzip, C::Brotli}},
        {"blanks around tokens", {" \tgzip ,br\t ,  zstd "}, {C::Gzip, C::Brotli, C::Zstd}},
        {"no blanks at all", {"gzip,br"}, {C::Gzip, C::Brotli}},
        {"empty elements skipped", {"gzip, , br"}, {C::Gzip, C::Brotli}},
        {"leading and trailing commas", {", gzip,", ",br,,"}, {C::Gzip, C::Brotli}},
        {"a field with an empty value", {"gzip", "", "br"}, {C::Gzip, C::Brotli}},
        {"only blanks and commas", {" , \t,, ", ""}, {}},
        {"a token twice", {"gzip, gzip"}, {C::Gzip, C::Gzip}},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.what);
        const Result<std::vector<Coding>> r = parseContentEncoding(row.fields);
        // The list may be read after success alone, so a failed parse ends the test here.
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(*r, row.codings);
    }
}

TEST(ContentCoding, AnUnknownTokenIsNamedAsSent)
{
    // The blanks around a token are cut and its letter case stays: "gzip, Compress " reports
    // "Compress". Nothing inside a token is split or unquoted, so "gzip;q=1" is unknown as a
    // whole.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"compress"}, "compress"}, {{"x-compress"}, "x-compress"}, {{"gzip, Compress ", "br"}, "Compress"},
        {{"br", "\tsdch"}, "sdch"}, {{"gzip, br, lzma"}, "lzma"},   {{"gz ip"}, "gz ip"},
        {{"gzip;q=1"}, "gzip;q=1"}, {{"\"gzip\""}, "\"gzip\""},     {{"gzipp"}, "gzipp"},
    };
    for (const auto& [fields, token] : rows) {
        SCOPED_TRACE(token);
        const Result<std::vector<Coding>> r = parseContentEncoding(fields);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, token);
        EXPECT_FALSE(r.error().reason.empty());
    }
}

TEST(ContentCoding, TheFirstUnknownTokenIsTheOneNamed)
{
    const Result<std::vector<Coding>> r = parseContentEncoding({"gzip, compress", "pack200-gzip"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "compress");
}

TEST(ContentCoding, ListTextJoinsNames)
{
    EXPECT_EQ(codingListText({}), "");
    EXPECT_EQ(codingListText({C::Gzip}), "gzip");
    EXPECT_EQ(codingListText({C::Gzip, C::Brotli}), "gzip, br");
    EXPECT_EQ(codingListText({C::Identity, C::Deflate, C::Zstd}), "identity, deflate, zstd");

    // The aliases and the odd letter case come back as the usual names, and the empty element
    // leaves no gap in the text.
    const Result<std::vector<Coding>> r = parseContentEncoding({" X-GZIP ,, BR", "Zstd"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(codingListText(*r), "gzip, br, zstd");
}

} // namespace
