#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

// One prepared statement of a connection, finalized when it goes. Every text
// travels as a blob, so any byte (a zero byte, bytes that are not UTF-8)
// comes back as it went in.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // SQLITE_OK once prepared; else the code of the failed prepare.
    int prepared() const { return prepared_; }

    // Binds by index, from 1. Each returns SQLite's code.
    int bind(int index, std::int64_t value);
    int bind(int index, double value);
    int bindBytes(int index, std::string_view bytes);
    int bindNull(int index);
    // Back to the start with nothing bound, for the next use.
    void reset();

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

    std::int64_t int64(int column) const;
    double real(int column) const;
    // The column's bytes; NULL reads as empty.
    std::string bytes(int column) const;
    std::size_t size(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepared_ = SQLITE_ERROR;
};

// Runs statements that bind nothing and return no row (PRAGMAs, BEGIN,
// COMMIT, the schema); SQLite's code.
int sqliteExec(sqlite3* db, const char* sql);

// The connection's last error as text, with the system's reason when SQLite
// kept one ("disk I/O error (No space left on device)").
std::string sqliteReason(sqlite3* db, int code);
