// View → History…: the list page by page, the filter, the selected exchange
// as text, hex and decoded, Use this request, Delete, Clear history, and
// File → Export history….
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <sys/stat.h>

#include "content_encoders.h"
#include "form_test_base.h"
#include "history/history_store.h"
#include "qt_test_main.h"
#include "response/hex_dump.h"
#include "ui/compare_window.h"
#include "ui/hex_view.h"
#include "ui/history_window.h"
#include "ui/memo.h"
#include "ui/tform1.h"

// Each test starts from a freshly seeded history of 1203 exchanges, opens the window through the
// menu action, and works on its widgets by object name. Row r of the unfiltered list is exchange
// 1203 - r, because the newest comes first, and the expected servers, ports and statuses follow
// from that number. Loading runs in the background, so tests wait for the model or for a button
// before they check.
class HistoryWindowTest : public FormTestBase {
    Q_OBJECT

    static constexpr int kExchanges = 1203;
    // What the decoded view must show for the newest exchange; seed() stores it in gzip form.
    std::string body = "the body, decoded\n";

    // Called by seed() before there is a form, so it makes the folder itself; openHistory() then
    // gets the same path.
    std::string historyFile()
    {
        if (!dir)
            dir = std::make_unique<TempDir>();
        return dir->file("Brackenfold.history.sqlite");
    }

    // Exchange i asks for /item-i; every third is a 404; the last one's body is gzip-encoded.
    bool seed()
    {
        // The store is a local, so it is closed again before the window opens the file. Any failed
        // step returns false, and init() then fails the test.
        auto store = HistoryStore::open(historyFile());
        if (!store)
            return false;
        for (int i = 1; i <= kExchanges; ++i) {
            ExchangeRecord r;
            // One second apart, so that the newest-first order leaves no ties.
            r.startedMs = 1'800'000'000'000 + i * 1000;
            r.server = i % 2 == 0 ? "even.test" : "odd.test";
            // The port depends on the number: exchange 1 has 8001, 1202 has 8005 and 1203 has
            // 8006.
            r.port = 8000 + i % 7;
            r.tls = i % 2 == 0;
            r.request = "GET /item-" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
            auto id = (*store)->begin(r);
            if (!id)
                return false;
            std::string response = i % 3 == 0 ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
                                              : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            // 1203 is a multiple of 3 and would be a 404; this replaces it with a 200 whose length
            // is that of the coded body.
            if (i == kExchanges) {
                const std::string coded = gzipEncode(body);
                response =
                    "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(coded.size()) +
                    "\r\n\r\n" + coded;
            }
            if (!(*store)->appendResponse(*id, response) || !(*store)->finish(*id, 5, {}, "", "next Send"))
                return false;
            // The one before the last came past the history's limit.
            if (i == kExchanges - 1 && !(*store)->countResponse(*id, 5000))
                return false;
        }
        return true;
    }

    // Waits twice, because opening the file and reading the first page both end later than the
    // calls that start them. Null means that a step failed or took over ten seconds, so callers
    // check the result before using it.
    HistoryWindow* openHistory()
    {
        makeForm();
        form->setHistory(historyFile());
        if (!showForm())
            return nullptr;
        if (!QTest::qWaitFor([&] { return form->historyReady(); }, 10000))
            return nullptr;
        form->findChild<QAction*>(QStringLiteral("actionHistory"))->trigger();
        HistoryWindow* w = form->historyWindow();
        if (w == nullptr || !QTest::qWaitFor([&] { return !w->model().loading(); }, 10000))
            return nullptr;
        return w;
    }

    // The old selection is cleared first and the rows are then added one by one, so exactly the
    // given rows end up selected.
    void select(HistoryWindow* w, std::initializer_list<int> rows)
    {
        w->list()->clearSelection();
        for (int r : rows)
            w->list()->selectionModel()->select(w->model().index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Null if no child has both this type and this object name, so a renamed widget has to be
    // renamed here too.
    template <class T> T* child(HistoryWindow* w, const char* name)
    {
        return w->findChild<T*>(QString::fromLatin1(name));
    }

private slots:
    // Seeds before each test, since some of them delete exchanges.
    void init() { QVERIFY(seed()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void theListComesPageByPageNewestFirst()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        QCOMPARE(w->model().total(), std::size_t(kExchanges));
        // The total counts the whole history while the model holds just the first page.
        QCOMPARE(w->model().rowCount(), int(HistoryModel::kPage));
        QCOMPARE(w->model().row(0).requestLine, std::string("GET /item-1203 HTTP/1.1"));
        QCOMPARE(w->model().index(3, HistoryModel::Status).data().toString(), QStringLiteral("404 Not Found")); // 1200
        // 1203 is odd, hence odd.test, and 1203 % 7 = 6 gives port 8006.
        QCOMPARE(w->model().index(0, HistoryModel::Server).data().toString(), QStringLiteral("odd.test:8006"));
        // Scrolling to the end reads the rest.
        while (w->model().canFetchMore({})) {
            // A fetch ends later, so the loop waits for it before asking whether more is left.
            w->model().fetchMore({});
            QTRY_VERIFY(!w->model().loading());
        }
        QCOMPARE(w->model().rowCount(), kExchanges);
        QCOMPARE(w->model().row(kExchanges - 1).requestLine, std::string("GET /item-1 HTTP/1.1"));
    }

    void theFilterMatchesRequestStatusAndServer_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("count");
        // There are 401 multiples of 3 up to 1203, and without the last one 400 remain. The filter
        // is in lower case on purpose, as case must not matter.
        QTest::newRow("status") << QStringLiteral("not found") << kExchanges / 3 - 1; // the last is a 200
        QTest::newRow("server") << QStringLiteral("EVEN.test") << kExchanges / 2;
        QTest::newRow("request") << QStringLiteral("/item-120") << 5; // 120, 1200..1203
        // These characters have a meaning in SQL patterns and strings. They must be looked up as
        // plain text, which no exchange contains.
        QTest::newRow("nothing") << QStringLiteral("%_'\"") << 0;
    }
    void theFilterMatchesRequestStatusAndServer()
    {
        QFETCH(QString, filter);
        QFETCH(int, count);
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        child<QLineEdit>(w, "historyFilter")->setText(filter);
        // Both conditions are needed: just after the filter is set the model may not be loading
        // yet, and its total is still the old one.
        QTRY_VERIFY(!w->model().loading() && w->model().total() == std::size_t(count));
        QCOMPARE(w->model().rowCount(), std::min(count, int(HistoryModel::kPage)));
    }

    void theSelectedExchangeShowsAsTextHexAndDecoded()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        select(w, {0});
        // The exchange is read after the selection changes; an id other than 0 shows that it has
        // arrived.
        QTRY_VERIFY(w->shown().id != 0);
        auto* request = child<QPlainTextEdit>(w, "historyRequest");
        auto* response = child<QPlainTextEdit>(w, "historyResponse");
        QCOMPARE(request->toPlainText(), QStringLiteral("GET /item-1203 HTTP/1.1\nHost: x\n\n"));
        auto* cut = child<QLabel>(w, "historyCut");
        QVERIFY(cut->isHidden());
        auto* view = child<QComboBox>(w, "historyView");
        // The entries of the box are 0 for text, 1 for hex and 2 for decoded.
        view->setCurrentIndex(1);
        // The hex views show the dump, lines ending CR LF as in the main window's.
        auto crlf = [](std::string text) {
            // Steps over the two characters just written; a smaller step would find the same LF
            // again and never end.
            for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
                text.replace(at, 1, "\r\n");
            return text;
        };
        auto* requestHex = child<HexView>(w, "historyRequestHex");
        auto* responseHex = child<HexView>(w, "historyResponseHex");
        QVERIFY(responseHex->isVisible() && !response->isVisible());
        QCOMPARE(responseHex->text(), crlf(hexDumpText(w->shown().response)));
        QCOMPARE(requestHex->text(), crlf(hexDumpText(w->shown().request)));
        view->setCurrentIndex(2);
        QVERIFY(response->isVisible() && !responseHex->isVisible());
        // The decoded view gives the body alone, without the header lines.
        QCOMPARE(response->toPlainText().toStdString(), body);
        // Another exchange: without a coding, and cut at the limit.
        select(w, {1});
        QTRY_VERIFY(w->shown().id != 0);
        // The view is still on decoded, and exchange 1202 has no Content-Encoding to undo.
        QCOMPARE(response->toPlainText(), QStringLiteral("The body has no content encoding."));
        QVERIFY(cut->isVisible());
        // The stored answer is 17 + 19 + 2 bytes of header and 2 of body, which makes 40. The 5000
        // were counted without being kept.
        QCOMPARE(cut->text(), QStringLiteral("5000 more bytes came; the history keeps the first 40."));
        view->setCurrentIndex(0);
        QCOMPARE(response->toPlainText(), QStringLiteral("HTTP/1.1 200 OK\nContent-Length: 2\n\nok"));
        QVERIFY(cut->isVisible());
    }

    void useThisRequestFillsTheMainWindow()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        select(w, {1}); // /item-1202 on even.test, TLS
        // The button becomes usable once the exchange has been read, so a click before that would
        // do nothing.
        QTRY_VERIFY(child<QPushButton>(w, "useRequest")->isEnabled());
        child<QPushButton>(w, "useRequest")->click();
        QCOMPARE(ui->server->currentText(), QStringLiteral("even.test"));
        QCOMPARE(ui->port->value(), 8000 + 1202 % 7);
        QVERIFY(ui->tls->isChecked());
        // The request comes back with its CR LF breaks, not with the LF breaks of the text view.
        QCOMPARE(ui->rq->text(), std::string("GET /item-1202 HTTP/1.1\r\nHost: x\r\n\r\n"));
    }

    void deleteAndClearRemoveExchanges()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        // Rows 0 and 2 are exchanges 1203 and 1201, so 1202 and 1200 must move up to the top.
        select(w, {0, 2});
        child<QPushButton>(w, "deleteExchanges")->click();
        QTRY_VERIFY(!w->model().loading() && w->model().total() == std::size_t(kExchanges - 2));
        QCOMPARE(w->model().row(0).requestLine, std::string("GET /item-1202 HTTP/1.1"));
        QCOMPARE(w->model().row(1).requestLine, std::string("GET /item-1200 HTTP/1.1"));
        // Clear asks first; No keeps everything.
        dialogs->answerAsk(false);
        child<QPushButton>(w, "clearHistory")->click();
        // After a No there is no event to wait for. The pause gives a wrong deletion time to show
        // itself.
        QTest::qWait(100);
        QCOMPARE(w->model().total(), std::size_t(kExchanges - 2));
        dialogs->answerAsk(true);
        child<QPushButton>(w, "clearHistory")->click();
        QTRY_VERIFY(!w->model().loading() && w->model().total() == 0);
        QCOMPARE(w->model().rowCount(), 0);
    }

    void exportWritesEveryExchange()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        const std::string har = dir->file("all.har");
        // The answer must be in place before the action runs, because the save dialog is asked for
        // during it.
        dialogs->answerSave(har);
        form->findChild<QAction*>(QStringLiteral("actionExportHistory"))->trigger();
        QTRY_COMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0], std::to_string(kExchanges) + " exchanges exported to " + har + ".");
        const std::string text = TempDir::read(har);
        QVERIFY(text.find("\"/item-1\"") == std::string::npos); // urls are whole
        // Odd exchanges were sent without TLS and even ones with it, so the scheme must be http
        // here and https for 1202.
        QVERIFY(text.find("http://odd.test:8001/item-1\"") != std::string::npos);
        QVERIFY(text.find("https://even.test:" + std::to_string(8000 + 1202 % 7) + "/item-1202\"") !=
                std::string::npos);
    }

    // Two selected exchanges side by side, the older on the left: their
    // responses, or their requests.
    void compareShowsTheTwoSelected()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        select(w, {3, 1}); // /item-1200 (404) and /item-1202 (200)
        QTRY_VERIFY(child<QPushButton>(w, "compareExchanges")->isEnabled());
        child<QPushButton>(w, "compareExchanges")->click();
        CompareWindow* c = nullptr;
        // The compare window is looked for until it exists, as the click may return before it is
        // made.
        QTRY_VERIFY((c = w->findChild<CompareWindow*>()) != nullptr);
        QVERIFY(c->isVisible());
        QCOMPARE(c->comparison().leftLines.at(0), std::string("HTTP/1.1 404 Not Found"));
        QCOMPARE(c->comparison().rightLines.at(0), std::string("HTTP/1.1 200 OK"));
        c->close();
        // The first window must be gone before the second click, or findChild could return it in
        // place of the new one.
        QTRY_VERIFY(w->findChild<CompareWindow*>() == nullptr);
        child<QCheckBox>(w, "compareRequests")->setChecked(true);
        child<QPushButton>(w, "compareExchanges")->click();
        QTRY_VERIFY((c = w->findChild<CompareWindow*>()) != nullptr);
        QCOMPARE(c->comparison().leftLines.at(0), std::string("GET /item-1200 HTTP/1.1"));
        QCOMPARE(c->comparison().rightLines.at(0), std::string("GET /item-1202 HTTP/1.1"));
        // The two requests differ from their first line on, so the window starts at difference 0.
        QCOMPARE(c->currentDifference(), 0);
    }

    void recordExchangesSwitchesRecording()
    {
        HistoryWindow* w = openHistory();
        QVERIFY(w != nullptr);
        auto* box = child<QCheckBox>(w, "recordExchanges");
        QVERIFY(box->isChecked());
        // A click on the box must act on the main window's recording at once, in both directions.
        box->click();
        QVERIFY(!form->recording());
        box->click();
        QVERIFY(form->recording());
    }
};

BRACKENFOLD_QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
