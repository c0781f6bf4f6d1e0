/*
 * Converts Content-Encoding values to codings through a token table, and codings back to text
 * through a separate switch, so a new coding needs an entry in both.
 */
#include "response/content_coding.h"

#include <string_view>

#include "core/text.h"

namespace {

struct Known {
    std::string_view token;
    Coding coding;
};

// Two tokens share Gzip, so a parsed "x-gzip" is printed as "gzip".
constexpr Known kKnown[] = {
    {"identity", Coding::Identity}, {"gzip", Coding::Gzip}, {"x-gzip", Coding::Gzip},
    {"deflate", Coding::Deflate},   {"br", Coding::Brotli}, {"zstd", Coding::Zstd},
};

} // namespace

std::string codingName(Coding c)
{
    switch (c) {
    case Coding::Identity:
        return "identity";
    case Coding::Gzip:
        return "gzip";
    case Coding::Deflate:
        return "deflate";
    case Coding::Brotli:
        return "br";
    case Coding::Zstd:
        return "zstd";
    }
    // Reached only by a value outside the enumerators.
    return "identity";
}

Result<std::vector<Coding>> parseContentEncoding(const std::vector<std::string>& fieldValues)
{
    std::vector<Coding> codings;
    for (const std::string& value : fieldValues) {
        std::string_view rest(value);
        for (;;) {
            const std::size_t comma = rest.find(',');
            // Without a comma the count is npos, which takes all that is left.
            const std::string_view token = trimBlanks(rest.substr(0, comma));
            if (!token.empty()) {
                const Known* found = nullptr;
                for (const Known& k : kKnown)
                    if (equalsNoCase(token, k.token))
                        found = &k;
                // One unknown token discards the codings already gathered.
                if (!found)
                    return Error{std::string(token), "not a content coding this program can decode"};
                codings.push_back(found->coding);
            }
            if (comma == std::string_view::npos)
                break;
            // After "gzip," this leaves an empty rest; the next pass skips it and ends.
            rest.remove_prefix(comma + 1);
        }
    }
    return codings;
}

std::string codingListText(const std::vector<Coding>& codings)
{
    std::string text;
    for (const Coding c : codings) {
        // Works as a first-item test because codingName() never returns an empty string.
        if (!text.empty())
            text += ", ";
        text += codingName(c);
    }
    return text;
}
