// Any bytes as a body with one to three content codings, decoded once in one
// piece and once split at places the input chooses with small max values: both
// must agree. Both fail or neither; without an error the same data and every
// byte taken; with one, one data is a prefix of the other. For one coding other
// than br also the same data, the same error at the same place and as many
// bytes taken. libbrotli checks some things when it hands out what it decoded,
// which it does whenever its input runs out: with smaller pieces a broken br
// body can fail sooner, elsewhere, for another reason. In a stack an inner
// error is placed by when the outer stage's output was made, which depends on
// the pieces too; the coding that fails does not, unless br is one of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "response/content_decoder.h"

namespace {

// Enough to see a bomb go off without spending the run on it.
constexpr std::size_t kMostData = 1 << 20;

struct Run {
    std::string data;
    bool capped = false; // stopped at kMostData
    bool failed = false;
    bool atFinish = false;
    Error error;
    std::uint64_t failedAt = 0;
    std::uint64_t consumed = 0;
};

template <class NextMax>
Run decode(const std::vector<Coding>& codings, std::string_view body, const std::vector<std::size_t>& cuts,
           NextMax nextMax)
{
    Run run;
    ContentDecoder decoder(codings);
    std::size_t from = 0;
    auto failed = [&](const Error& e, bool atFinish) {
        run.failed = true;
        run.atFinish = atFinish;
        run.error = e;
        run.failedAt = decoder.failedAt();
        run.consumed = decoder.consumed();
        FUZZ_CHECK(!e.message.empty() && !e.reason.empty());
        FUZZ_CHECK(run.failedAt <= body.size());
        // The error stays.
        std::string more;
        const Result<std::size_t> again = decoder.decode(more, 10);
        FUZZ_CHECK(!again.ok() && again.error().reason == e.reason && more.empty());
        const Result<void> end = decoder.finish();
        FUZZ_CHECK(!end.ok() && end.error().reason == e.reason);
        FUZZ_CHECK(decoder.failedAt() == run.failedAt);
        return run;
    };
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : body.size();
        // A copy of its own, so that a view kept past its piece shows.
        const std::string piece(body.substr(from, to - from));
        decoder.feed(piece);
        for (;;) {
            const std::size_t max = nextMax();
            const std::size_t before = run.data.size();
            const Result<std::size_t> r = decoder.decode(run.data, max);
            if (!r.ok()) {
                FUZZ_CHECK(run.data.size() == before);
                return failed(r.error(), false);
            }
            FUZZ_CHECK(*r <= max);
            FUZZ_CHECK(run.data.size() == before + *r);
            if (run.data.size() >= kMostData) {
                run.capped = true;
                return run;
            }
            if (*r == 0)
                break;
        }
        FUZZ_CHECK(decoder.consumed() <= to);
        from = to;
    }
    const Result<void> end = decoder.finish();
    if (!end.ok()) {
        FUZZ_CHECK(decoder.failedAt() == body.size());
        return failed(end.error(), true);
    }
    run.consumed = decoder.consumed();
    FUZZ_CHECK(run.consumed == body.size());
    return run;
}

bool isPrefix(const std::string& a, const std::string& b)
{
    return a.size() <= b.size() && std::string_view(b).substr(0, a.size()) == a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: bits 6-7 how many codings (1 to 3), two bits for each in the
    // order they were applied. Second byte: how the split run cuts and limits.
    static const Coding kCodings[4] = {Coding::Gzip, Coding::Deflate, Coding::Brotli, Coding::Zstd};
    const std::size_t count = 1 + (bytes[0] >> 6) % 3;
    std::vector<Coding> codings;
    for (std::size_t i = 0; i < count; ++i)
        codings.push_back(kCodings[(bytes[0] >> (2 * i)) & 3]);
    const std::size_t step = 1 + bytes[1] % 13;
    const std::size_t maxBase = 1 + (bytes[1] >> 4) * 37;
    const std::string_view body(reinterpret_cast<const char*>(bytes) + 2, size - 2);

    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < body.size(); at += step + (at % 5))
        cuts.push_back(at);
    std::size_t turn = 0;
    const Run whole = decode(codings, body, {}, [] { return std::size_t{64 * 1024}; });
    const Run split = decode(codings, body, cuts, [&] { return 1 + (maxBase * ++turn) % 300; });

    if (whole.capped || split.capped) {
        FUZZ_CHECK(isPrefix(whole.data, split.data) || isPrefix(split.data, whole.data));
        return 0;
    }
    FUZZ_CHECK(whole.failed == split.failed);
    if (!whole.failed) {
        FUZZ_CHECK(whole.data == split.data);
        FUZZ_CHECK(whole.consumed == split.consumed);
        return 0;
    }
    FUZZ_CHECK(isPrefix(whole.data, split.data) || isPrefix(split.data, whole.data));
    const bool brotli = std::find(codings.begin(), codings.end(), Coding::Brotli) != codings.end();
    if (!brotli || count == 1)
        FUZZ_CHECK(whole.error.message == split.error.message);
    if (count > 1 || brotli)
        return 0;
    FUZZ_CHECK(whole.error.reason == split.error.reason);
    FUZZ_CHECK(whole.failedAt == split.failedAt);
    FUZZ_CHECK(whole.atFinish == split.atFinish);
    FUZZ_CHECK(whole.consumed == split.consumed);
    FUZZ_CHECK(whole.data == split.data);
    return 0;
}
