// The chunked decoder over a body in pieces of one receive (99,999 bytes), as
// the Whole loop feeds it: bytes per second of framed input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "response/chunked_decoder.h"

namespace {

// 8 MiB of data in chunks of `chunk` bytes.
std::string framed(std::size_t chunk)
{
    std::string out;
    const std::size_t total = 8u << 20;
    for (std::size_t at = 0; at < total; at += chunk) {
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", chunk);
        out += line;
        out.append(chunk, static_cast<char>('a' + at % 26));
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

void BM_ChunkedDecode(benchmark::State& state)
{
    const std::string input = framed(static_cast<std::size_t>(state.range(0)));
    std::string out;
    out.reserve(100000);
    for (auto _ : state) {
        ChunkedDecoder decoder;
        for (std::size_t at = 0; at < input.size(); at += 99999) {
            out.clear();
            decoder.feed(std::string_view(input).substr(at, 99999), out);
            benchmark::DoNotOptimize(out.data());
        }
        if (!decoder.done())
            state.SkipWithError("not done");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ChunkedDecode)->Arg(16)->Arg(8192)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
