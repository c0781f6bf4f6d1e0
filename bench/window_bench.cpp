// The paths a user waits on, through the real window: a received chunk shown,
// Find, Prepare, the settings saved and loaded, To new up to its dialog.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "bench_data.h"
#include "core/header_table.h"
#include "quiet_dialogs.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

using bench_data::ChunkKind;

// A shown window in a folder of its own; with `full`, its settings file holds
// full histories, 40 header lines and a 40 KB request before it is shown.
class BenchWindow {
public:
    explicit BenchWindow(bool full)
    {
        char pattern[] = "/tmp/bf-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        dir_ = std::string(pattern) + "/";
        if (full) {
            IniFile ini(dir_ + "Brackenfold.ini");
            writeSettings(ini, bench_data::fullSettings(dir_));
            if (!ini.updateFile())
                std::abort();
        }
        form = std::make_unique<TForm1>(dir_, dialogs);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::abort();
    }
    ~BenchWindow()
    {
        form.reset();
        std::filesystem::remove_all(dir_);
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    const std::string& dir() const { return dir_; }

    QuietDialogs dialogs;
    std::unique_ptr<TForm1> form;

private:
    std::string dir_;
};

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A 99,999-byte chunk from the moment Retrieve hands the receive over until the
// response box shows it (and, with the second argument 1, until it is painted).
// The chunk waits whole in a local socket, so the one receive takes all of it.
void BM_ShowChunk(benchmark::State& state)
{
    const auto kind = static_cast<ChunkKind>(state.range(0));
    const bool paint = state.range(1) != 0;
    const std::string chunk = bench_data::httpChunk(kind);
    BenchWindow w(false);
    ProgramState& st = w.form->state();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    st.sock = fds[0]; // closed by the window
    for (auto _ : state) {
        state.PauseTiming();
        const bool written = writeAll(fds[1], chunk);
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("write failed");
            break;
        }
        w.form->retrClick();
        while (st.receiving != 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (paint)
            w.form->resp->repaint();
    }
    ::close(fds[1]);
    if (st.rcvLength != static_cast<std::int32_t>(chunk.size()))
        state.SkipWithError("the receive did not take the whole chunk");
    state.SetLabel(std::string(bench_data::chunkKindName(kind)) + (paint ? ", painted" : ""));
}
BENCHMARK(BM_ShowChunk)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Find over the text of a 99,999-byte response; the match lies near the end.
// Second argument 1: the first Find on a text just shown (Qt has laid out none
// of its lines yet), as after a Retrieve; 0: Find repeated on the same text.
void BM_Find(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    const std::string chunk = bench_data::httpChunk(ChunkKind::CrLf);
    BenchWindow w(false);
    TForm1& f = *w.form;
    f.resp->setText(chunk);
    static const char* const needles[] = {"NEEDLE", "needle", "absent-word"};
    f.find->setEditText(QString::fromLatin1(needles[mode]));
    f.cs->setChecked(mode == 1);
    for (auto _ : state) {
        state.PauseTiming();
        if (fresh) {
            f.resp->setText("");
            f.resp->setText(chunk);
        }
        f.resp->setSelStart(0);
        state.ResumeTiming();
        f.Button11Click();
    }
    if (mode != 2 && f.resp->selLength() != 6)
        state.SkipWithError("not found");
    static const char* const labels[] = {"any case, found", "case-sensitive, found", "not found"};
    state.SetLabel(std::string(labels[mode]) + (fresh ? ", first on a new text" : ", repeated"));
}
BENCHMARK(BM_Find)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prepare with 40 header lines and typed content: a request of about 40 KB.
void BM_Prepare(benchmark::State& state)
{
    BenchWindow w(true);
    for (auto _ : state)
        w.form->GroupBox5Click();
    if (w.form->rq->text().size() < 39000)
        state.SkipWithError("the request is smaller than meant");
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime();

// saveSettings with full histories, 40 header lines and a 40 KB request text,
// the file written and flushed to the disk.
void BM_SaveSettings(benchmark::State& state)
{
    BenchWindow w(true);
    for (auto _ : state)
        if (!w.form->saveSettings()) {
            state.SkipWithError("the settings file could not be written");
            break;
        }
    state.SetLabel(std::to_string(std::filesystem::file_size(w.dir() + "Brackenfold.ini")) + " bytes");
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading that file into the window as the first showing does: the file is
// read and parsed, then every control takes its value.
void BM_LoadSettings(benchmark::State& state)
{
    BenchWindow w(true);
    TForm1& f = *w.form;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to the controls as the window was built.
        for (QComboBox* box : {f.server, f.file, f.params, f.find})
            box->clear();
        f.headerTable().load({});
        state.ResumeTiming();
        f.ini = std::make_unique<IniFile>(f.settingsPath());
        f.loadSettings();
    }
    if (f.headerTable().count() != kHeaderCapacity || f.server->count() != kHistoryLimit)
        state.SkipWithError("the settings did not come back whole");
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

// To new on a shown 99,999-byte chunk: the header scan from the box, the body
// start, then either the dialog cancelled (0) or the body file written (1).
void BM_ToNew(benchmark::State& state)
{
    const bool write = state.range(0) != 0;
    const std::string chunk = bench_data::httpChunk(ChunkKind::CrLf);
    BenchWindow w(false);
    TForm1& f = *w.form;
    ProgramState& st = f.state();
    std::copy(chunk.begin(), chunk.end(), st.rcvBuffer.begin());
    st.rcvBuffer[chunk.size()] = '\0';
    st.rcvLength = static_cast<std::int32_t>(chunk.size());
    f.resp->setText(chunk);
    w.dialogs.fileAnswer = write;
    w.dialogs.chosenPath = w.dir() + "body.bin";
    const int before = w.dialogs.messages;
    for (auto _ : state)
        f.bsnewClick();
    const int shown = w.dialogs.messages - before;
    // Cancelled: no message; written: "Done." each time.
    if (shown != (write ? static_cast<int>(state.iterations()) : 0))
        state.SkipWithError("To new did not end as meant");
    state.SetLabel(write ? "body file written" : "dialog cancelled");
}
BENCHMARK(BM_ToNew)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
