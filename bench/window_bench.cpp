// The paths a user waits on, through the real window: a received chunk shown,
// Find, Prepare, the settings saved and loaded, To new up to its dialog.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QAction>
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
#include "exchange/exchange_session.h"
#include "form_controls.h"
#include "quiet_dialogs.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "settings/whole_file.h"
#include "transfer/plain_stream.h"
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
        ui = std::make_unique<FormControls>(*form);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::abort();
    }
    ~BenchWindow()
    {
        ui.reset();
        form.reset();
        std::filesystem::remove_all(dir_);
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    const std::string& dir() const { return dir_; }

    QuietDialogs dialogs;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<FormControls> ui; // the controls, by object name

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
// response box shows it (and, with the second argument 1, until it is painted);
// with the third argument 1, in the hex view.
// The chunk waits whole in a local socket, so the one receive takes all of it.
void BM_ShowChunk(benchmark::State& state)
{
    const auto kind = static_cast<ChunkKind>(state.range(0));
    const bool paint = state.range(1) != 0;
    const bool hex = state.range(2) != 0;
    const std::string chunk = bench_data::httpChunk(kind);
    BenchWindow w(false);
    if (hex)
        w.form->findChild<QAction*>(QStringLiteral("actionHex"))->trigger();
    ExchangeSession& session = w.form->session();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    session.useStream(std::make_unique<PlainStream>(fds[0]));
    for (auto _ : state) {
        state.PauseTiming();
        const bool written = writeAll(fds[1], chunk);
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("write failed");
            break;
        }
        w.ui->retr->click();
        while (session.receiving())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (paint)
            w.ui->resp->repaint();
    }
    const std::int32_t received = session.rcvLength();
    w.ui.reset();
    w.form.reset(); // before its socket closes
    ::close(fds[0]);
    ::close(fds[1]);
    if (received != static_cast<std::int32_t>(chunk.size()))
        state.SkipWithError("the receive did not take the whole chunk");
    state.SetLabel(std::string(bench_data::chunkKindName(kind)) + (paint ? ", painted" : "") + (hex ? ", hex" : ""));
}
BENCHMARK(BM_ShowChunk)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Find over the text of a 99,999-byte response; the match lies near the end.
// Second argument 1: the first Find on a text just shown (Qt has laid out none
// of its lines yet), as after a Retrieve; 0: Find repeated on the same text.
void BM_Find(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    const std::string chunk = bench_data::httpChunk(ChunkKind::CrLf);
    BenchWindow w(false);
    FormControls& f = *w.ui;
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
        f.Button11->click();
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
        w.ui->prep->click();
    if (w.ui->rq->text().size() < 39000)
        state.SkipWithError("the request is smaller than meant");
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The settings file with full histories, 40 header lines and a 40 KB request
// text, written and flushed to the disk, as every Connect does off the
// window's thread before its look-up.
void BM_SaveSettings(benchmark::State& state)
{
    BenchWindow w(true);
    const std::string path = w.dir() + "Brackenfold.ini";
    IniFile ini(path);
    writeSettings(ini, bench_data::fullSettings(w.dir()));
    const std::string text = ini.text();
    for (auto _ : state)
        if (!replaceWholeFile(path, text)) {
            state.SkipWithError("the settings file could not be written");
            break;
        }
    state.SetLabel(std::to_string(std::filesystem::file_size(path)) + " bytes");
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window over that file shown for the first time: the file is read and
// parsed, then every control takes its value.
void BM_LoadSettings(benchmark::State& state)
{
    BenchWindow w(true);
    for (auto _ : state) {
        QuietDialogs dialogs;
        TForm1 form(w.dir(), dialogs);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form) || form.headerTable().count() != kHeaderCapacity) {
            state.SkipWithError("the settings did not come back whole");
            break;
        }
        state.PauseTiming();
        form.hide(); // not closed: closing would write the file
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

// To new on a shown 99,999-byte chunk: the header scan from the bytes, the
// body start, then either the dialog cancelled (0) or the body file written
// off the window's thread (1).
void BM_ToNew(benchmark::State& state)
{
    const bool write = state.range(0) != 0;
    const std::string chunk = bench_data::httpChunk(ChunkKind::CrLf);
    BenchWindow w(false);
    ExchangeSession& session = w.form->session();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || !writeAll(fds[1], chunk)) {
        state.SkipWithError("no socket pair");
        return;
    }
    session.useStream(std::make_unique<PlainStream>(fds[0]));
    w.ui->retr->click();
    while (session.receiving())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w.dialogs.fileAnswer = write;
    w.dialogs.chosenPath = w.dir() + "body.bin";
    const int before = w.dialogs.messages;
    for (auto _ : state) {
        w.ui->bsnew->click();
        while (session.writing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const int shown = w.dialogs.messages - before;
    w.ui.reset();
    w.form.reset(); // before its socket closes
    ::close(fds[0]);
    ::close(fds[1]);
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
