// The window records its exchanges into the history file, unless recording
// is switched off; a history file that cannot be used is said once.
#include <QtTest>

#include <sys/stat.h>

#include "form_test_base.h"
#include "history/history_store.h"
#include "qt_test_main.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using Script = LoopbackServer::Script;

// Each test drives a real window against the loopback server, closes it, and then reads the
// history file through a store of its own. The folder outlives closeForm(), so a second
// openRecording() finds the settings and the history that the first window left.
class HistoryRecordTest : public FormTestBase {
    Q_OBJECT

    std::string historyFile()
    {
        // The folder is made on first use and then kept, so that each call names the same file.
        if (!dir)
            dir = std::make_unique<TempDir>();
        return dir->file("Brackenfold.history.sqlite");
    }

    // A window over the fixture's folder that records into historyFile();
    // the start's messages kept.
    bool openRecording()
    {
        // The history path must be set between making the form and showing it.
        makeForm();
        form->setHistory(historyFile());
        return showForm(false, true);
    }

    // Gives the exchanges oldest first, by walking the store's newest-first list backwards. A
    // store that cannot be opened or listed also gives an empty result, so a test that expects
    // records polls this.
    std::vector<ExchangeRecord> stored()
    {
        std::vector<ExchangeRecord> all;
        auto store = HistoryStore::open(historyFile());
        if (!store)
            return all;
        auto rows = (*store)->list("", 100);
        if (!rows)
            return all;
        for (auto it = rows->rbegin(); it != rows->rend(); ++it)
            if (auto r = (*store)->get(it->id))
                all.push_back(std::move(r.value()));
        return all;
    }

private slots:
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void eachSendIsRecordedWithWhatCameBack()
    {
        QVERIFY(openRecording());
        QTRY_VERIFY(form->recording());
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        sendOver(Script().waitForHeaderEnd().send(answer), "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
        retrieve();
        closeForm(); // ends the exchange: the window closed
        struct stat st {};
        QCOMPARE(::stat(historyFile().c_str(), &st), 0);
        // The file holds whole requests and answers, so only its owner may read or write it.
        QCOMPARE(st.st_mode & 0777, 0600u);
        std::vector<ExchangeRecord> all;
        // Polls until the record also has its ending, which is written after the request and the
        // response.
        QTRY_VERIFY((all = stored()).size() == 1 && !all[0].ending.empty());
        QCOMPARE(all[0].request, std::string("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
        QCOMPARE(all[0].response, answer);
        QCOMPARE(all[0].server, std::string("127.0.0.1"));
        QCOMPARE(all[0].port, static_cast<std::int32_t>(server->port()));
        QCOMPARE(all[0].ending, std::string("the window closed"));
    }

    void recordingOffIsRememberedAndRecordsNothing()
    {
        QVERIFY(openRecording());
        form->setRecording(false);
        QVERIFY(!form->recording());
        closeForm();
        QVERIFY(TempDir::read(dir->file("Brackenfold.ini")).find("[History]\r\nRecord=0\r\n") != std::string::npos);
        QVERIFY(openRecording());
        // recording() is false both before the history is open and when it is switched off.
        // Waiting for the open history first makes the Send below a proof that the switch was
        // kept.
        QTRY_VERIFY(form->historyReady());
        sendOver(Script().waitForHeaderEnd().send("HTTP/1.1 204 No Content\r\n\r\n"), "GET / HTTP/1.1\r\n\r\n");
        QVERIFY(!form->recording());
        form->setRecording(true);
        QVERIFY(form->recording());
        closeForm();
        QTRY_VERIFY(stored().empty()); // the Send while off left nothing
        // Recording is the default, so switching it on again removes the section instead of
        // writing Record=1.
        QVERIFY(TempDir::read(dir->file("Brackenfold.ini")).find("[History]") == std::string::npos);
    }

    void aDamagedHistoryIsSaidOnceAndRenamedAside()
    {
        // A run of Z has no SQLite header, so the file cannot be opened as a database.
        TempDir::write(historyFile(), std::string(8192, 'Z'));
        QVERIFY(openRecording());
        QTRY_COMPARE(dialogs->errors.size(), std::size_t(1));
        QVERIFY2(dialogs->errors[0].find(".damaged-") != std::string::npos, dialogs->errors[0].c_str());
        QVERIFY(!form->recording());
        sendOver(Script().waitForHeaderEnd().send("HTTP/1.1 204 No Content\r\n\r\n"), "GET / HTTP/1.1\r\n\r\n");
        // The Send must neither report the same trouble again nor fail because of it.
        QCOMPARE(dialogs->errors.size(), std::size_t(1));
        // The next start makes a fresh file and records.
        closeForm();
        // Forgets the first start's message, so that the check below speaks of the second start
        // alone.
        dialogs->clear();
        QVERIFY(openRecording());
        QTRY_VERIFY(form->recording());
        QVERIFY(dialogs->errors.empty());
    }
};

BRACKENFOLD_QTEST_MAIN(HistoryRecordTest)
#include "history_record_test.moc"
