#include "history/history_store.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include <sqlite3.h>

#include "history/history_file.h"
#include "history/sqlite_statement.h"

namespace {

// Marks the file as this program's history ("BFhs"), and the layout of its tables.
constexpr int kApplicationId = 0x42466873;
constexpr int kSchemaVersion = 1;
// Another copy of the program may be writing; its transactions are short.
constexpr int kBusyTimeoutMs = 5000;

// The small columns come first, so that listing never reads the pages of a
// large request. A response is kept as pieces in the order they came, each
// written once, never by rewriting one growing value.
constexpr const char* kSchema = R"(
CREATE TABLE exchange (
    id INTEGER PRIMARY KEY,
    started_ms INTEGER NOT NULL,
    port INTEGER NOT NULL,
    tls INTEGER NOT NULL,
    response_size INTEGER NOT NULL DEFAULT 0,
    stored_size INTEGER NOT NULL DEFAULT 0,
    duration_ms REAL NOT NULL DEFAULT -1,
    dns_ms REAL NOT NULL DEFAULT -1,
    connect_ms REAL NOT NULL DEFAULT -1,
    ssl_ms REAL NOT NULL DEFAULT -1,
    send_ms REAL NOT NULL DEFAULT -1,
    wait_ms REAL NOT NULL DEFAULT -1,
    receive_ms REAL NOT NULL DEFAULT -1,
    server BLOB NOT NULL,
    request_line BLOB NOT NULL,
    status_line BLOB,
    protocol BLOB NOT NULL,
    proxy BLOB NOT NULL,
    ending BLOB NOT NULL DEFAULT x'',
    tls_details BLOB NOT NULL DEFAULT x'',
    request BLOB NOT NULL
);
CREATE INDEX exchange_newest ON exchange (started_ms, id);
CREATE TABLE response_piece (
    exchange_id INTEGER NOT NULL,
    at INTEGER NOT NULL,
    bytes BLOB NOT NULL,
    PRIMARY KEY (exchange_id, at)
);
)";

constexpr const char* kRowColumns =
    "id, started_ms, server, port, tls, request_line, status_line, response_size, duration_ms";
constexpr const char* kRecordColumns =
    "id, started_ms, server, port, tls, protocol, proxy, request, response_size, duration_ms, dns_ms, connect_ms, "
    "ssl_ms, send_ms, wait_ms, receive_ms, tls_details, ending, stored_size";
constexpr const char* kFilter =
    " WHERE contains_text(request_line, ?1) OR contains_text(status_line, ?1) OR contains_text(server, ?1)";

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string asciiLower(const char* bytes, int n)
{
    std::string out(bytes, static_cast<std::size_t>(n));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// contains_text(haystack, needle): 1 when needle's bytes are in haystack,
// ASCII letters in either case; any byte, a zero byte too, is just a byte.
// The search skips ahead on a mismatch, so that a long filter against long
// lines stays quick.
void containsText(sqlite3_context* context, int, sqlite3_value** args)
{
    const auto* hay = static_cast<const char*>(sqlite3_value_blob(args[0]));
    const int hayBytes = sqlite3_value_bytes(args[0]);
    const auto* needle = static_cast<const char*>(sqlite3_value_blob(args[1]));
    const int needleBytes = sqlite3_value_bytes(args[1]);
    if (needle == nullptr || needleBytes <= 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    if (hay == nullptr || hayBytes < needleBytes) {
        sqlite3_result_int(context, 0);
        return;
    }
    const std::string text = asciiLower(hay, hayBytes);
    const std::string wanted = asciiLower(needle, needleBytes);
    const auto found =
        std::search(text.begin(), text.end(), std::boyer_moore_horspool_searcher(wanted.begin(), wanted.end()));
    sqlite3_result_int(context, found != text.end() ? 1 : 0);
}

// A write transaction, taken at once (so that a busy file is waited for
// rather than failing halfway), rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db), began_(sqliteExec(db, "BEGIN IMMEDIATE")) {}
    ~WriteTransaction()
    {
        if (began_ == SQLITE_OK && sqlite3_get_autocommit(db_) == 0)
            sqliteExec(db_, "ROLLBACK"); // nothing more can be done when it fails
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    int began() const { return began_; }
    int commit() { return sqliteExec(db_, "COMMIT"); }

private:
    sqlite3* db_;
    int began_;
};

// What setting up a connection found.
struct SetUp {
    int code = SQLITE_OK; // SQLITE_OK; SQLITE_CORRUPT when the file is damaged or not ours; else the failure
    std::string reason;   // what was wrong
    std::string message;  // for a failure that is not damage
};

SetUp damaged(std::string reason)
{
    return SetUp{SQLITE_CORRUPT, std::move(reason), {}};
}

SetUp failedWith(sqlite3* db, int code, std::string message)
{
    if (isDamage(code))
        return damaged(sqliteReason(db, code));
    return SetUp{code, sqliteReason(db, code), std::move(message)};
}

// The first column of the first row of a statement that binds nothing.
int firstValue(sqlite3* db, const char* sql, std::string& value)
{
    SqliteStatement statement(db, sql);
    if (statement.prepared() != SQLITE_OK)
        return statement.prepared();
    const int rc = statement.step();
    if (rc == SQLITE_ROW) {
        value = statement.bytes(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

SetUp checkTables(sqlite3* db)
{
    for (const std::string& sql :
         {std::string("SELECT ") + kRecordColumns + ", request_line, status_line FROM exchange",
          std::string("SELECT exchange_id, at, bytes FROM response_piece")}) {
        SqliteStatement statement(db, sql);
        if (statement.prepared() != SQLITE_OK)
            return damaged("Its tables are not the history's: " + sqliteReason(db, statement.prepared()));
    }
    return {};
}

// Looks at an existing file's tables without writing: they must be ours, of
// this layout. tablesFound: whether it has any yet.
SetUp checkOwner(sqlite3* db, bool& tablesFound)
{
    const std::string opening = "The history file could not be opened.";
    std::string tables;
    std::string application;
    std::string version;
    for (auto [sql, value] :
         {std::pair{"SELECT count(*) FROM sqlite_schema", &tables}, std::pair{"PRAGMA application_id", &application},
          std::pair{"PRAGMA user_version", &version}}) {
        const int rc = firstValue(db, sql, *value);
        if (rc != SQLITE_OK)
            return failedWith(db, rc, opening);
    }
    tablesFound = tables != "0";
    if (!tablesFound)
        return {};
    if (application != std::to_string(kApplicationId))
        return damaged("It is an SQLite database of another program");
    if (version != std::to_string(kSchemaVersion)) // a later version's file is left as it is
        return SetUp{SQLITE_ERROR,
                     "Its layout is version " + version + "; this program knows version " +
                         std::to_string(kSchemaVersion),
                     "The history file was made by another version of the program."};
    return checkTables(db);
}

// Makes the tables of a new file, unless another copy of the program has just made them.
SetUp makeTables(sqlite3* db)
{
    const std::string making = "The history file could not be made.";
    WriteTransaction transaction(db);
    if (transaction.began() != SQLITE_OK)
        return failedWith(db, transaction.began(), making);
    std::string tables;
    int rc = firstValue(db, "SELECT count(*) FROM sqlite_schema", tables);
    if (rc == SQLITE_OK && tables == "0") {
        const std::string make = std::string(kSchema) + "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                 "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
        rc = sqliteExec(db, make.c_str());
    }
    if (rc == SQLITE_OK)
        rc = transaction.commit();
    if (rc != SQLITE_OK)
        return failedWith(db, rc, making);
    bool tablesFound = false;
    return checkOwner(db, tablesFound);
}

// Checks the file before anything is written to it, so that a file renamed
// aside keeps its bytes as they were; then turns it into a history.
SetUp setUp(sqlite3* db)
{
    const std::string opening = "The history file could not be opened.";
    int rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "contains_text", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        containsText, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failedWith(db, rc, opening);
    // The first read of the file: one that is not SQLite fails here.
    std::string check;
    rc = firstValue(db, "PRAGMA quick_check", check);
    if (rc != SQLITE_OK)
        return failedWith(db, rc, opening);
    if (check != "ok")
        return damaged(check);
    bool tablesFound = false;
    if (SetUp owner = checkOwner(db, tablesFound); owner.code != SQLITE_OK)
        return owner;

    // Large pages for a new file: a response is written in a few large
    // writes rather than thousands of small ones (no effect on a file that
    // holds tables already). Only a wish: when another copy is making the
    // file just now, its size holds, and any size works.
    if (!tablesFound)
        static_cast<void>(sqliteExec(db, "PRAGMA page_size = 65536"));
    std::string mode;
    rc = firstValue(db, "PRAGMA journal_mode = WAL", mode);
    // The switch to the log can find another copy making the file at this
    // moment and come back busy at once, without the busy wait: it is tried
    // again for as long as that wait would take.
    for (int waited = 0; rc == SQLITE_BUSY && waited < kBusyTimeoutMs; waited += 10) {
        sqlite3_sleep(10);
        rc = firstValue(db, "PRAGMA journal_mode = WAL", mode);
    }
    if (rc != SQLITE_OK)
        return failedWith(db, rc, opening);
    if (mode != "wal")
        return SetUp{SQLITE_ERROR, "The journal mode stayed " + mode, opening};
    // Each commit is kept through a crash of the program (not of the system).
    rc = sqliteExec(db, "PRAGMA synchronous = NORMAL");
    // The log is copied into the file by checkpoint() while nothing arrives;
    // SQLite's own copy while writing stays as a backstop for a log that grows
    // past 64 MB (a long stream with no pause), and the log keeps no more
    // than 16 MB of disk after one.
    if (rc == SQLITE_OK)
        rc = sqliteExec(db, "PRAGMA wal_autocheckpoint = 1000; PRAGMA journal_size_limit = 16777216");
    if (rc != SQLITE_OK)
        return failedWith(db, rc, opening);
    return tablesFound ? SetUp{} : makeTables(db);
}

std::int64_t clampToInt64(std::size_t n)
{
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(n, most));
}

Error missing()
{
    return Error{"This exchange is no longer in the history.", {}};
}

} // namespace

HistoryStore::HistoryStore(sqlite3* db, std::string path, std::int64_t responseLimit)
    : db_(db), path_(std::move(path)), responseLimit_(std::max<std::int64_t>(0, responseLimit))
{
}

HistoryStore::~HistoryStore()
{
    sqlite3_close_v2(db_);
}

Result<std::unique_ptr<HistoryStore>> HistoryStore::open(const std::string& path, std::int64_t responseLimit)
{
    // Made here first, so that SQLite never makes it with the umask's rights;
    // its -wal and -shm files take the database file's.
    if (auto made = makeOwnerOnlyFile(path); !made)
        return made.error();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error error{"The history file " + path + " could not be opened.", sqliteReason(db, rc)};
        sqlite3_close_v2(db);
        return error;
    }
    std::unique_ptr<HistoryStore> store(new HistoryStore(db, path, responseLimit));
    SetUp found = setUp(db);
    if (found.code == SQLITE_OK)
        return store;
    store.reset(); // the file is let go before it is renamed
    if (found.code != SQLITE_CORRUPT)
        return Error{found.message, found.reason};
    auto aside = moveDamagedAside(path);
    if (!aside)
        return Error{aside.error().message, found.reason + "; " + aside.error().reason};
    return Error{"The history file was damaged. It was renamed to " + *aside +
                     "; nothing is recorded until the program starts again with a new one.",
                 found.reason};
}

Error HistoryStore::writeError(int code) const
{
    return Error{"The history could not be written: " + std::string(sqlite3_errstr(code)) + ".",
                 sqliteReason(db_, code)};
}

Error HistoryStore::readError(int code) const
{
    return Error{"The history could not be read: " + std::string(sqlite3_errstr(code)) + ".", sqliteReason(db_, code)};
}

Result<std::int64_t> HistoryStore::begin(const ExchangeRecord& head)
{
    SqliteStatement insert(db_, "INSERT INTO exchange (started_ms, port, tls, server, request_line, protocol, proxy, "
                                "request) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (insert.prepared() != SQLITE_OK)
        return writeError(insert.prepared());
    insert.bind(1, head.startedMs);
    insert.bind(2, static_cast<std::int64_t>(head.port));
    insert.bind(3, static_cast<std::int64_t>(head.tls ? 1 : 0));
    insert.bindBytes(4, head.server);
    // A request without a line end is all request line; the list needs only its start.
    insert.bindBytes(5, firstLine(head.request.substr(0, kFirstLineLimit)));
    insert.bindBytes(6, head.protocol);
    insert.bindBytes(7, head.proxy);
    insert.bindBytes(8, head.request);
    const int rc = insert.step();
    if (rc != SQLITE_DONE)
        return writeError(rc);
    return sqlite3_last_insert_rowid(db_);
}

Result<std::string> HistoryStore::responseHead(std::int64_t id) const
{
    SqliteStatement pieces(db_, "SELECT bytes FROM response_piece WHERE exchange_id = ? AND at < ? ORDER BY at");
    if (pieces.prepared() != SQLITE_OK)
        return writeError(pieces.prepared());
    pieces.bind(1, id);
    pieces.bind(2, static_cast<std::int64_t>(kFirstLineLimit));
    std::string head;
    int rc;
    while ((rc = pieces.step()) == SQLITE_ROW && head.size() < kFirstLineLimit)
        head += pieces.bytes(0);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return writeError(rc);
    head.resize(std::min(head.size(), kFirstLineLimit));
    return head;
}

Result<HistoryStore::Progress> HistoryStore::progress(std::int64_t id) const
{
    SqliteStatement select(db_, "SELECT stored_size, status_line IS NULL FROM exchange WHERE id = ?");
    if (select.prepared() != SQLITE_OK)
        return writeError(select.prepared());
    select.bind(1, id);
    const int rc = select.step();
    if (rc == SQLITE_DONE)
        return missing();
    if (rc != SQLITE_ROW)
        return writeError(rc);
    return Progress{select.int64(0), select.int64(1) != 0};
}

Result<void> HistoryStore::appendResponse(std::int64_t id, std::string_view bytes)
{
    WriteTransaction transaction(db_);
    if (transaction.began() != SQLITE_OK)
        return writeError(transaction.began());
    const Result<Progress> now = progress(id);
    if (!now)
        return now.error();
    const std::int64_t stored = now->stored;
    const bool statusPending = now->statusPending;
    int rc = SQLITE_OK;

    const std::int64_t room = std::max<std::int64_t>(0, responseLimit_ - stored);
    const std::int64_t keep = std::min(clampToInt64(bytes.size()), room);
    if (keep > 0) {
        SqliteStatement insert(db_, "INSERT INTO response_piece (exchange_id, at, bytes) VALUES (?, ?, ?)");
        if (insert.prepared() != SQLITE_OK)
            return writeError(insert.prepared());
        insert.bind(1, id);
        insert.bind(2, stored);
        insert.bindBytes(3, bytes.substr(0, static_cast<std::size_t>(keep)));
        if ((rc = insert.step()) != SQLITE_DONE)
            return writeError(rc);
    }

    SqliteStatement update(db_, "UPDATE exchange SET response_size = response_size + ?, stored_size = stored_size "
                                "+ ?, status_line = coalesce(status_line, ?) WHERE id = ?");
    if (update.prepared() != SQLITE_OK)
        return writeError(update.prepared());
    update.bind(1, clampToInt64(bytes.size()));
    update.bind(2, keep);
    update.bindNull(3);
    update.bind(4, id);
    if (statusPending && keep > 0) {
        auto head = responseHead(id);
        if (!head)
            return head.error();
        // Settled once the line has its end, or nothing more of it will come.
        const bool full = stored + keep >= responseLimit_ || head->size() >= kFirstLineLimit;
        if (head->find('\n') != std::string::npos || full)
            update.bindBytes(3, firstLine(*head));
    }
    if ((rc = update.step()) != SQLITE_DONE)
        return writeError(rc);
    if ((rc = transaction.commit()) != SQLITE_OK)
        return writeError(rc);
    return {};
}

Result<void> HistoryStore::countResponse(std::int64_t id, std::int64_t bytes)
{
    SqliteStatement update(db_, "UPDATE exchange SET response_size = response_size + ? WHERE id = ?");
    if (update.prepared() != SQLITE_OK)
        return writeError(update.prepared());
    update.bind(1, std::max<std::int64_t>(0, bytes));
    update.bind(2, id);
    if (const int rc = update.step(); rc != SQLITE_DONE)
        return writeError(rc);
    if (sqlite3_changes(db_) == 0)
        return missing();
    return {};
}

Result<void> HistoryStore::finish(std::int64_t id, double durationMs, const ExchangeTimings& timings,
                                  const std::string& tlsDetails, const std::string& ending)
{
    WriteTransaction transaction(db_);
    if (transaction.began() != SQLITE_OK)
        return writeError(transaction.began());
    const Result<Progress> now = progress(id);
    if (!now)
        return now.error();
    const bool statusPending = now->statusPending;
    int rc = SQLITE_OK;

    SqliteStatement update(db_, "UPDATE exchange SET duration_ms = ?, dns_ms = ?, connect_ms = ?, ssl_ms = ?, "
                                "send_ms = ?, wait_ms = ?, receive_ms = ?, tls_details = ?, ending = ?, "
                                "status_line = coalesce(status_line, ?) WHERE id = ?");
    if (update.prepared() != SQLITE_OK)
        return writeError(update.prepared());
    int at = 1;
    for (double value :
         {durationMs, timings.dns, timings.connect, timings.ssl, timings.send, timings.wait, timings.receive})
        update.bind(at++, value);
    update.bindBytes(8, tlsDetails);
    update.bindBytes(9, ending);
    update.bindNull(10);
    update.bind(11, id);
    if (statusPending) { // the response ended within its first line: that part is its status line
        auto head = responseHead(id);
        if (!head)
            return head.error();
        if (!head->empty())
            update.bindBytes(10, firstLine(*head));
    }
    if ((rc = update.step()) != SQLITE_DONE)
        return writeError(rc);
    if ((rc = transaction.commit()) != SQLITE_OK)
        return writeError(rc);
    return {};
}

Result<std::vector<HistoryStore::Row>> HistoryStore::list(std::string_view filter, std::size_t limit,
                                                          std::size_t offset) const
{
    const std::string sql = std::string("SELECT ") + kRowColumns + " FROM exchange" + (filter.empty() ? "" : kFilter) +
                            " ORDER BY started_ms DESC, id DESC LIMIT ?2 OFFSET ?3";
    SqliteStatement select(db_, sql);
    if (select.prepared() != SQLITE_OK)
        return readError(select.prepared());
    if (!filter.empty())
        select.bindBytes(1, filter);
    select.bind(2, clampToInt64(limit));
    select.bind(3, clampToInt64(offset));
    std::vector<Row> rows;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        Row row;
        row.id = select.int64(0);
        row.startedMs = select.int64(1);
        row.server = select.bytes(2);
        row.port = static_cast<std::int32_t>(select.int64(3));
        row.tls = select.int64(4) != 0;
        row.requestLine = select.bytes(5);
        row.statusLine = select.bytes(6);
        row.size = select.int64(7);
        row.durationMs = select.real(8);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return readError(rc);
    return rows;
}

Result<std::size_t> HistoryStore::count(std::string_view filter) const
{
    SqliteStatement select(db_, std::string("SELECT count(*) FROM exchange") + (filter.empty() ? "" : kFilter));
    if (select.prepared() != SQLITE_OK)
        return readError(select.prepared());
    if (!filter.empty())
        select.bindBytes(1, filter);
    const int rc = select.step();
    if (rc != SQLITE_ROW)
        return readError(rc);
    return static_cast<std::size_t>(select.int64(0));
}

Result<ExchangeRecord> HistoryStore::get(std::int64_t id) const
{
    // One read transaction, so that the pieces belong to the row read.
    if (const int rc = sqliteExec(db_, "BEGIN"); rc != SQLITE_OK)
        return readError(rc);
    struct EndRead {
        sqlite3* db;
        ~EndRead() { sqliteExec(db, "COMMIT"); } // a read-only transaction has nothing to lose
    } endRead{db_};

    SqliteStatement select(db_, std::string("SELECT ") + kRecordColumns + " FROM exchange WHERE id = ?");
    if (select.prepared() != SQLITE_OK)
        return readError(select.prepared());
    select.bind(1, id);
    int rc = select.step();
    if (rc == SQLITE_DONE)
        return missing();
    if (rc != SQLITE_ROW)
        return readError(rc);
    ExchangeRecord record;
    record.id = select.int64(0);
    record.startedMs = select.int64(1);
    record.server = select.bytes(2);
    record.port = static_cast<std::int32_t>(select.int64(3));
    record.tls = select.int64(4) != 0;
    record.protocol = select.bytes(5);
    record.proxy = select.bytes(6);
    record.request = select.bytes(7);
    record.responseSize = select.int64(8);
    record.durationMs = select.real(9);
    record.timings = ExchangeTimings{select.real(10), select.real(11), select.real(12),
                                     select.real(13), select.real(14), select.real(15)};
    record.tlsDetails = select.bytes(16);
    record.ending = select.bytes(17);
    record.response.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, select.int64(18))));

    SqliteStatement pieces(db_, "SELECT bytes FROM response_piece WHERE exchange_id = ? ORDER BY at");
    if (pieces.prepared() != SQLITE_OK)
        return readError(pieces.prepared());
    pieces.bind(1, id);
    while ((rc = pieces.step()) == SQLITE_ROW)
        record.response += pieces.bytes(0);
    if (rc != SQLITE_DONE)
        return readError(rc);
    return record;
}

Result<void> HistoryStore::remove(const std::vector<std::int64_t>& ids)
{
    WriteTransaction transaction(db_);
    if (transaction.began() != SQLITE_OK)
        return writeError(transaction.began());
    SqliteStatement pieces(db_, "DELETE FROM response_piece WHERE exchange_id = ?");
    SqliteStatement row(db_, "DELETE FROM exchange WHERE id = ?");
    for (SqliteStatement* statement : {&pieces, &row})
        if (statement->prepared() != SQLITE_OK)
            return writeError(statement->prepared());
    for (std::int64_t id : ids) {
        for (SqliteStatement* statement : {&pieces, &row}) {
            statement->reset();
            statement->bind(1, id);
            if (const int rc = statement->step(); rc != SQLITE_DONE)
                return writeError(rc);
        }
    }
    if (const int rc = transaction.commit(); rc != SQLITE_OK)
        return writeError(rc);
    return {};
}

Result<void> HistoryStore::checkpoint()
{
    // Busy: another copy of the program reads or writes; a later one copies the rest.
    if (const int rc = sqliteExec(db_, "PRAGMA wal_checkpoint(PASSIVE)"); rc != SQLITE_OK && rc != SQLITE_BUSY)
        return writeError(rc);
    return {};
}

Result<void> HistoryStore::clear()
{
    {
        WriteTransaction transaction(db_);
        if (transaction.began() != SQLITE_OK)
            return writeError(transaction.began());
        int rc = sqliteExec(db_, "DELETE FROM response_piece; DELETE FROM exchange;");
        if (rc == SQLITE_OK)
            rc = transaction.commit();
        if (rc != SQLITE_OK)
            return writeError(rc);
    }
    // The space goes back to the file system once the log is written into the
    // file; another copy of the program reading just then delays that to a
    // later checkpoint, which is no failure.
    if (const int rc = sqliteExec(db_, "VACUUM"); rc != SQLITE_OK)
        return writeError(rc);
    if (const int rc = sqliteExec(db_, "PRAGMA wal_checkpoint(TRUNCATE)"); rc != SQLITE_OK && rc != SQLITE_BUSY)
        return writeError(rc);
    return {};
}
