// The rules behind the paths a user waits on, without the window: what each
// costs by itself, to tell the rules' share from the toolkit's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/text.h"
#include "request/request_text.h"
#include "response/append_plan.h"
#include "response/body_start.h"
#include "response/find_text.h"
#include "response/header_scan.h"
#include "settings/ini_file.h"
#include "settings/settings.h"

namespace {

using bench_data::ChunkKind;

// The response box's text after a receive (text before the first zero byte,
// breaks made CR LF, the mark line after a zero byte).
std::string boxText(const std::string& chunk)
{
    const std::size_t zero = chunk.find('\0');
    std::string text = normalizeBreaks(std::string_view(chunk).substr(0, zero));
    if (zero != std::string::npos)
        text += "\xAB"
                "BINARY DATA\xBB\r\n";
    return text;
}

// To new's reading of a 99,999-byte chunk: the box's lines, the header scan,
// the body start and the counts.
void BM_HeaderScan(benchmark::State& state)
{
    const auto kind = static_cast<ChunkKind>(state.range(0));
    const std::string chunk = bench_data::httpChunk(kind);
    const std::string box = boxText(chunk);
    for (auto _ : state) {
        const std::vector<std::string> lines = splitLines(box);
        const HeaderScan scan = scanHeader(lines);
        const BodyStart start = findBodyStart(chunk, lines, scan.headerEnd);
        const ToNewPlan plan = planToNew(static_cast<std::int32_t>(chunk.size()), start.position, scan.contentLength);
        benchmark::DoNotOptimize(plan);
    }
    state.SetLabel(bench_data::chunkKindName(kind));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_HeaderScan)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The header scan alone, over lines already split.
void BM_HeaderScanOnly(benchmark::State& state)
{
    const std::string chunk = bench_data::httpChunk(ChunkKind::CrLf);
    const std::vector<std::string> lines = splitLines(boxText(chunk));
    for (auto _ : state) {
        const HeaderScan scan = scanHeader(lines);
        const BodyStart start = findBodyStart(chunk, lines, scan.headerEnd);
        benchmark::DoNotOptimize(start);
    }
}
BENCHMARK(BM_HeaderScanOnly)->Unit(benchmark::kMicrosecond);

// Find's search over the text of a 99,999-byte response, the match near its end.
void BM_FindNext(benchmark::State& state)
{
    const bool caseSensitive = state.range(0) != 0;
    const std::string text = boxText(bench_data::httpChunk(ChunkKind::CrLf));
    for (auto _ : state) {
        const std::optional<int> at = findNext(text, "NeEdLe", 0, caseSensitive);
        benchmark::DoNotOptimize(at);
    }
    state.SetLabel(caseSensitive ? "case-sensitive, not found" : "any case, found near the end");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindNext)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Prepare's text: 40 header lines and typed content, about 40 KB.
void BM_RequestText(benchmark::State& state)
{
    const Settings s = bench_data::fullSettings("/bench/");
    RequestInputs in;
    in.method = s.method;
    in.file = s.file.text;
    in.params = s.params.text;
    in.useParams = s.useParams;
    in.http = s.http;
    in.headers = std::span<const Hee>(s.header);
    in.content = s.content;
    in.use = true;
    for (auto _ : state) {
        std::string text = requestText(in);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.request.size()));
}
BENCHMARK(BM_RequestText)->Unit(benchmark::kMicrosecond);

// saveSettings without the window: the mapping and the file's text.
void BM_SettingsWriteText(benchmark::State& state)
{
    const Settings s = bench_data::fullSettings("/bench/");
    IniFile ini{std::string()};
    for (auto _ : state) {
        writeSettings(ini, s);
        std::string text = ini.text();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SettingsWriteText)->Unit(benchmark::kMicrosecond);

// loadSettings without the window: parsing the file's text and the mapping.
void BM_SettingsReadText(benchmark::State& state)
{
    IniFile written{std::string()};
    writeSettings(written, bench_data::fullSettings("/bench/"));
    const std::string text = written.text();
    for (auto _ : state) {
        IniFile ini{std::string()};
        ini.setText(text);
        Settings s = readSettings(ini, "/bench/");
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsReadText)->Unit(benchmark::kMicrosecond);

// The file write itself: a new file beside the old one, flushed to the disk, renamed.
void BM_SettingsFileWrite(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bf-bench-settings";
    std::filesystem::create_directories(dir);
    IniFile ini((dir / "Brackenfold.ini").string());
    writeSettings(ini, bench_data::fullSettings(dir.string() + "/"));
    for (auto _ : state)
        if (!ini.updateFile()) {
            state.SkipWithError("the settings file could not be written");
            break;
        }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SettingsFileWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
