// The history's paths a user waits on, through the real window and program:
//  open:    View → History… on a history of 10,000 exchanges, from the click
//           to the list painted with its first rows;
//  compare: Compare on two exchanges whose responses are 1 MB each, from the
//           click to both panes painted with the comparison made: text (an HTML table with a few
//           hundred lines changed, added or removed) and bytes (random bytes
//           with a few inserted, changed or removed);
//  export:  `brackenfold --history FILE --export-har OUT` on the 10,000,
//           the whole run of the program, its exit and the file checked.
// The history is made first with the store itself, as recording would leave
// it: requests of 100 to 400 bytes, responses with a head and a body of
// 300 B to 16 KB (a 57 MB file), one in seven a 404, one in thirteen a body
// of random bytes.
//
// usage: history_bench [runs=5] [open|compare|export]
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "history/history_store.h"
#include "quiet_dialogs.h"
#include "ui/compare_pane.h"
#include "ui/compare_window.h"
#include "ui/history_window.h"
#include "ui/tform1.h"

#ifndef BRACKENFOLD_PROGRAM
#error "BRACKENFOLD_PROGRAM names the program to run"
#endif

namespace {

// openHistoryMs compares the list's total with this count, so a history that loads only in part
// counts as a failed run.
constexpr int kExchanges = 10'000;

// A xorshift generator with a fixed seed, so every run of the benchmark builds the same bytes. The
// state must never become 0, because shifts and XORs of 0 give 0 again.
struct Random {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    std::uint64_t next()
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    // Takes one step of the generator per byte and keeps bits 24 to 31 of the state.
    std::string bytes(std::size_t n)
    {
        std::string out(n, '\0');
        for (char& c : out)
            c = static_cast<char>(next() >> 24);
        return out;
    }
};

// Builds a JSON body of exactly `size` bytes: items while at least 80 bytes remain, then the
// closing brackets, then spaces, which JSON allows at the end. With size 300 and i 0, the 10-byte
// opening and six items of 38 bytes make 238, the brace 239, and 61 spaces fill the rest. `size`
// must be above 90 so that at least one item is written.
std::string jsonBody(std::size_t size, int i)
{
    std::string body = "{\"items\":[";
    for (int n = 0; body.size() + 80 < size; ++n)
        body += "{\"id\":" + std::to_string(i * 100 + n) + ",\"name\":\"item " + std::to_string(n) +
                "\",\"price\":" + std::to_string((i * 37 + n) % 1000) + ".50},";
    // The last item ends in a comma; overwriting it closes the array without a special case in the
    // loop.
    body.back() = ']';
    body += "}";
    // The max keeps resize from cutting off the closing brackets if the text were already longer
    // than `size`.
    body.resize(std::max(body.size(), size), ' ');
    return body;
}

// Takes one exchange through the store's whole sequence: begin gives the id, and the response and
// the finish refer to it. The first step that fails ends it with false, so finish is not called
// after a failed append.
bool record(HistoryStore& store, const ExchangeRecord& head, const std::string& response)
{
    auto id = store.begin(head);
    if (!id)
        return false;
    // The last three add up to the 4.8 passed to finish as the total.
    ExchangeTimings t{-1, -1, -1, 0.2, 3.5, 1.1};
    return store.appendResponse(*id, response) && store.finish(*id, 4.8, t, "", "next Send");
}

// The 10,000 exchanges, oldest first, a second apart.
bool makeHistory(const std::string& path)
{
    auto opened = HistoryStore::open(path);
    if (!opened) {
        std::printf("%s\n", opened.error().message.c_str());
        return false;
    }
    HistoryStore& store = **opened;
    Random random;
    // Body sizes picked by i % 4, so the sizes take turns through the history.
    static const std::size_t sizes[] = {300, 1500, 4000, 16000};
    for (int i = 0; i < kExchanges; ++i) {
        ExchangeRecord r;
        r.startedMs = 1'800'000'000'000 + std::int64_t{i} * 1000;
        r.server = "api" + std::to_string(i % 20) + ".test";
        // The port and the TLS flag follow the same test, so 443 appears only with TLS and 8080
        // only without.
        r.port = i % 3 == 0 ? 443 : 8080;
        r.tls = i % 3 == 0;
        r.protocol = "HTTP/1.1";
        const std::string host = "Host: " + r.server + "\r\nUser-Agent: Brackenfold\r\nAccept: application/json\r\n";
        // Every fifth exchange is a POST. Its Content-Length comes from the finished body, so head
        // and body agree.
        if (i % 5 == 0) {
            const std::string body = jsonBody(300, i);
            r.request = "POST /api/items HTTP/1.1\r\n" + host +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
        } else {
            r.request = "GET /api/items/" + std::to_string(i) + "?page=" + std::to_string(i % 50) + " HTTP/1.1\r\n" +
                        host + "\r\n";
        }
        std::string body, type = "application/json", status = "200 OK";
        // The 404 test comes first, so an exchange divisible by both 7 and 13, such as number 91,
        // gets the HTML page. Of the 770 multiples of 13 below 10,000, 110 go that way and 660
        // carry random bytes.
        if (i % 7 == 0) {
            status = "404 Not Found";
            type = "text/html";
            body = "<html><body><h1>Not Found</h1><p>/api/items/" + std::to_string(i) + "</p></body></html>\n";
        } else if (i % 13 == 0) {
            type = "application/octet-stream";
            body = random.bytes(sizes[i % 4]);
        } else {
            body = jsonBody(sizes[i % 4], i);
        }
        const std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                     "\r\nDate: Fri, 18 Dec 2026 03:00:00 GMT\r\nServer: nginx\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        if (!record(store, r, response))
            return false;
    }
    return true;
}

// Two pairs of 1 MB responses: the newest two are text, the two before them bytes.
bool makeComparePairs(const std::string& path)
{
    auto opened = HistoryStore::open(path);
    if (!opened)
        return false;
    HistoryStore& store = **opened;
    std::string left, right;
    // Stops once the left text reaches 1,000,000 bytes, after roughly 17,000 rows. The product
    // line * 7919 fits in an int up to about 271,000 rows, so a much larger text would need a
    // wider type.
    for (int line = 0; left.size() < 1'000'000; ++line) {
        const std::string row = "<tr><td>" + std::to_string(line) + "</td><td>row " +
                                std::to_string(line * 7919 % 100003) + "</td><td>in stock</td></tr>\n";
        left += row;
        // The three edits never meet on one row: changed rows have odd numbers (17, 417, 817),
        // removed and added ones even (500 and 900 in each thousand). The `continue` for a removed
        // row therefore skips no addition.
        if (line % 400 == 17)
            right += "<tr><td>" + std::to_string(line) + "</td><td>row " + std::to_string(line * 7919 % 100003) +
                     "</td><td>sold out</td></tr>\n"; // changed
        else if (line % 1000 == 500)
            continue; // removed
        else
            right += row;
        if (line % 1000 == 900)
            right += "<tr><td>new</td></tr>\n"; // added
    }
    Random random;
    const std::string bytesLeft = random.bytes(1'000'000);
    std::string bytesRight = bytesLeft;
    // Each pass edits within 100 bytes of `at`, which the loop condition keeps inside the string.
    // A pass adds 8 bytes and drops 5, so the right side drifts 3 bytes further from the left each
    // time: its offset 60,000 matches 59,997 on the left. Twenty passes leave it 60 bytes longer,
    // so comparing equal offsets would not line the sides up again.
    for (std::size_t at = 10'000; at + 100 < bytesRight.size(); at += 50'000) {
        bytesRight[at] = static_cast<char>(bytesRight[at] ^ 0x5a); // changed
        bytesRight.insert(at + 20, "inserted");                    // added
        bytesRight.erase(at + 60, 5);                              // removed
    }
    auto response = [](const std::string& type, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    ExchangeRecord r;
    r.server = "cmp.test";
    r.port = 80;
    r.request = "GET /table HTTP/1.1\r\nHost: cmp.test\r\n\r\n";
    // Written oldest first, so the text pair ends up newest. compareMs picks its pair by row
    // number, 0 for text and 2 for bytes, and main checks the kind it got, so this order and those
    // numbers must change together.
    const std::pair<std::string, std::string> pairs[] = {{"application/octet-stream", bytesLeft},
                                                         {"application/octet-stream", bytesRight},
                                                         {"text/html", left},
                                                         {"text/html", right}};
    std::int64_t started = 1'800'000'000'000;
    for (const auto& [type, body] : pairs) {
        // Each record gets its own start time, a second after the one before, which gives the four
        // a definite order.
        r.startedMs = started += 1000;
        if (!record(store, r, response(type, body)))
            return false;
    }
    return true;
}

// Counts paints of a widget and keeps the time of the last.
class PaintWatch final : public QObject {
public:
    // The watch has no QObject parent; whoever creates it owns it, and Qt drops the filter when it
    // is destroyed.
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    // Stays -1 until a paint is seen, so it compares as earlier than any clock reading.
    qint64 lastPaintNs = -1;
    // Borrowed from the caller and must outlive its use here. Paints are ignored while it is null.
    const QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // A filter sees the event before the widget does, so the time is that of the paint event's
        // arrival. Returning false lets the widget go on to draw.
        if (e->type() == QEvent::Paint && clock != nullptr)
            lastPaintNs = clock->nsecsElapsed();
        return false;
    }
};

// Gives a shown form whose history is ready, or null after a timeout, so that starting up stays
// out of the measured times. Callers declare `dialogs` before the form, so it is destroyed after
// the form that was given it.
std::unique_ptr<TForm1> openForm(const std::string& dir, const std::string& history, QuietDialogs& dialogs)
{
    auto form = std::make_unique<TForm1>(dir, dialogs);
    form->setHistory(history);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()) || !QTest::qWaitFor([&] { return form->historyReady(); }, 10000))
        return nullptr;
    return form;
}

// From View → History… to the list painted with its rows: a fresh window each run.
double openHistoryMs(const std::string& dir, const std::string& history)
{
    QuietDialogs dialogs;
    auto form = openForm(dir, history, dialogs);
    if (!form)
        return -1;
    QElapsedTimer clock;
    clock.start();
    // The history window is fetched as soon as trigger returns, so the action has to create it
    // synchronously.
    form->findChild<QAction*>(QStringLiteral("actionHistory"))->trigger();
    HistoryWindow* w = form->historyWindow();
    // A table view's rows are painted on its viewport, so the filter belongs there and not on the
    // view.
    PaintWatch painted(w->list()->viewport());
    painted.clock = &clock;
    qint64 rowsAt = -1;
    const bool done = QTest::qWaitFor(
        [&] {
            // Notes when rows were first seen in the model, as only a later paint can show them.
            // With rows seen at 60 ms and paints at 40 and 75 ms, the first is ignored and the
            // result is 75.
            if (rowsAt < 0 && w->model().rowCount() > 0)
                rowsAt = clock.nsecsElapsed();
            return rowsAt >= 0 && painted.lastPaintNs > rowsAt;
        },
        10000);
    if (!done || w->model().total() != std::size_t(kExchanges))
        return -1;
    return static_cast<double>(painted.lastPaintNs) / 1e6;
}

// From Compare to both panes painted; rows: which two of the newest four.
double compareMs(const std::string& dir, const std::string& history, int first, bool& bytes, std::size_t& rows)
{
    QuietDialogs dialogs;
    auto form = openForm(dir, history, dialogs);
    if (!form)
        return -1;
    form->findChild<QAction*>(QStringLiteral("actionHistory"))->trigger();
    HistoryWindow* w = form->historyWindow();
    if (!QTest::qWaitFor([&] { return w->model().rowCount() == 4; }, 10000))
        return -1;
    // Select adds to the selection instead of replacing it, so both rows are selected after the
    // loop.
    for (int r : {first, first + 1})
        w->list()->selectionModel()->select(w->model().index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::qWait(50); // let the selected exchange's read settle before the clock starts
    QElapsedTimer clock;
    clock.start();
    w->findChild<QPushButton*>(QStringLiteral("compareExchanges"))->click();
    CompareWindow* c = nullptr;
    std::unique_ptr<PaintWatch> left, right;
    qint64 comparedAt = -1; // the comparison made (off the window's thread)
    const bool done = QTest::qWaitFor(
        [&] {
            // The compare window is looked for on each poll, since it may not exist when click
            // returns. The watches are attached the moment it is found, before the test for a
            // finished comparison.
            if (c == nullptr && (c = w->findChild<CompareWindow*>()) != nullptr) {
                left = std::make_unique<PaintWatch>(c->pane(ComparePane::Side::Left)->viewport());
                right = std::make_unique<PaintWatch>(c->pane(ComparePane::Side::Right)->viewport());
                left->clock = right->clock = &clock;
            }
            if (c == nullptr || c->comparing())
                return false;
            if (comparedAt < 0)
                comparedAt = clock.nsecsElapsed();
            // Paints from before the comparison was done show no result, so both panes must have
            // been painted after it.
            return left->lastPaintNs > comparedAt && right->lastPaintNs > comparedAt;
        },
        20000);
    if (!done)
        return -1;
    // The outputs are set on success only. After a failure they keep earlier values, which does no
    // harm in main: the time is -1, and both callers then return a negative value whatever `bytes`
    // says.
    bytes = c->byBytes();
    rows = c->comparison().rows.size();
    return static_cast<double>(std::max(left->lastPaintNs, right->lastPaintNs)) / 1e6;
}

// The program's whole run with --export-har; -1 when it failed.
double exportMs(const std::string& history, const std::string& har)
{
    // Removes the previous run's file, so the size check below cannot accept old output.
    std::filesystem::remove(har);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // execl returns only when it fails. _exit then ends the child without running the exit
    // handlers or flushing the output buffers it copied from the parent, and 127 makes the parent
    // report a failed run.
    if (child == 0) {
        ::execl(BRACKENFOLD_PROGRAM, BRACKENFOLD_PROGRAM, "--history", history.c_str(), "--export-har", har.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Read before the file is checked, so the check adds nothing to the time.
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::error_code ec;
    // On an error file_size returns the largest value of its type, which passes the > 0 test, so
    // `ec` has to be looked at too.
    return std::filesystem::file_size(har, ec) > 0 && !ec ? ms : -1;
}

// Sorts its own copy, so the caller's order is kept. With an even count it takes the upper of the
// two middle values: v[2] of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Needs at least one time, since it dereferences min_element and max_element. The goal is judged
// by the median, so one slow run does not fail it.
void report(const char* what, const std::vector<double>& ms, double goal)
{
    std::printf("| %s | %.1f | %.1f | %.1f | %.0f | %s |\n", what, *std::min_element(ms.begin(), ms.end()), median(ms),
                *std::max_element(ms.begin(), ms.end()), goal, median(ms) <= goal ? "yes" : "no");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // The path name is read from the second argument only, so the run count must come before it,
    // as in `history_bench 3 compare`. A count that is not a number becomes 0 and is raised to 1.
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
    const std::string only = argc > 2 ? argv[2] : "";
    // mkdtemp writes the final name into this array, so it cannot be a string literal's pointer.
    char pattern[] = "/tmp/bf-history-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = std::string(pattern) + "/";
    const std::string history = dir + "history.sqlite";
    const std::string pairs = dir + "pairs.sqlite";
    if (!makeHistory(history) || !makeComparePairs(pairs)) {
        std::printf("the histories could not be made in %s\n", dir.c_str());
        return 1;
    }
    std::error_code ec;
    std::printf("history: %d exchanges, %.1f MB file\n", kExchanges,
                static_cast<double>(std::filesystem::file_size(history, ec)) / 1e6);

    // Must come before QApplication is constructed, because that is when Qt chooses its platform
    // plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));

    std::printf("| path | min ms | median ms | max ms | goal ms | met |\n|---|---|---|---|---|---|\n");
    bool ok = true;
    // Runs one path `runs` times and prints its row. A negative time ends that path at once and
    // makes the program exit with 1, while the remaining paths are still measured.
    auto measure = [&](const char* name, const char* what, double goal, const std::function<double()>& once) {
        if (!only.empty() && only != name)
            return;
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            const double t = once();
            if (t < 0) {
                std::printf("| %s | failed in run %d | | | | no |\n", what, run + 1);
                ok = false;
                return;
            }
            ms.push_back(t);
        }
        report(what, ms, goal);
    };
    measure("open", "History window, 10,000 exchanges: click to rows painted", 200,
            [&] { return openHistoryMs(dir, history); });
    // Shared by both comparisons; `rows` holds the count from the last successful run when it is
    // printed.
    bool bytes = false;
    std::size_t rows = 0;
    measure("compare", "Compare two 1 MB text responses: click to both panes painted", 300, [&] {
        const double t = compareMs(dir, pairs, 0, bytes, rows);
        // A text pair that was compared as bytes would time the wrong path, so it counts as a
        // failure. The byte comparison below makes the opposite check.
        return bytes ? -1 : t;
    });
    if (only.empty() || only == "compare")
        std::printf("(text: %zu rows)\n", rows), std::fflush(stdout);
    // Has the same name as the text comparison, so the argument `compare` selects both.
    measure("compare", "Compare two 1 MB byte responses: click to both panes painted", 300, [&] {
        const double t = compareMs(dir, pairs, 2, bytes, rows);
        return bytes ? t : -1;
    });
    if (only.empty() || only == "compare")
        std::printf("(bytes: %zu rows)\n", rows), std::fflush(stdout);
    const std::string har = dir + "history.har";
    measure("export", "--export-har of 10,000 exchanges: the program's whole run", 3000,
            [&] { return exportMs(history, har); });
    // The file is absent when the export was not selected, and then no size is printed.
    if (std::filesystem::exists(har))
        std::printf("HAR file: %.1f MB\n", static_cast<double>(std::filesystem::file_size(har, ec)) / 1e6);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
