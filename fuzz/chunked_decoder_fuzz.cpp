// Any bytes as a chunked body, decoded once in one piece and once split at
// places the input itself chooses: both must give the same data, the same end
// and the same error at the same offset. The data never outgrows the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "response/chunked_decoder.h"
#include "response/open_body.h"

namespace {

struct Run {
    std::string data;
    bool done = false;
    bool failed = false;
    ChunkedDecoder::Error error;
    std::size_t consumed = 0;
};

Run decode(std::string_view body, const std::vector<std::size_t>& cuts)
{
    Run run;
    ChunkedDecoder decoder;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : body.size();
        const ChunkedDecoder::Result r = decoder.feed(body.substr(from, to - from), run.data);
        FUZZ_CHECK(r.consumed <= to - from);
        run.consumed += r.consumed;
        // Short of the whole piece only at the end or at an error.
        FUZZ_CHECK(r.consumed == to - from || r.done || r.failed);
        if (r.done || r.failed)
            break;
        from = to;
    }
    run.done = decoder.done();
    run.failed = decoder.failed();
    run.error = decoder.error();
    FUZZ_CHECK(decoder.offset() == run.consumed);
    FUZZ_CHECK(decoder.dataBytes() == run.data.size());
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte spaces the cuts: 1 cuts after every byte.
    const std::size_t step = 1 + bytes[0] % 17;
    const std::string_view body(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < body.size(); at += step + (at % 3))
        cuts.push_back(at);

    const Run whole = decode(body, {});
    const Run split = decode(body, cuts);
    FUZZ_CHECK(whole.data == split.data);
    FUZZ_CHECK(whole.done == split.done);
    FUZZ_CHECK(whole.failed == split.failed);
    FUZZ_CHECK(whole.error == split.error);
    FUZZ_CHECK(whole.consumed == split.consumed);
    FUZZ_CHECK(!(whole.done && whole.failed));
    FUZZ_CHECK(whole.data.size() <= whole.consumed);
    if (whole.failed)
        FUZZ_CHECK(whole.error.offset == whole.consumed && !whole.error.reason.empty());

    // The window's view of the same bytes: the file gets exactly the data.
    OpenBody open(BodyKind::Chunked);
    std::string file;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size() && open.active(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : body.size();
        const OpenBody::Step s = open.next(body.substr(from, to - from), false);
        file.append(s.data);
        open.commit(s);
        from = to;
    }
    FUZZ_CHECK(file == whole.data);
    FUZZ_CHECK(open.written() == static_cast<std::int64_t>(file.size()));
    return 0;
}
