#include "history/sqlite_statement.h"

#include <cstring>

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql)
{
    prepared_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (prepared_ == SQLITE_OK && stmt_ == nullptr) // only white space or a comment
        prepared_ = SQLITE_MISUSE;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

int SqliteStatement::bind(int index, std::int64_t value)
{
    return sqlite3_bind_int64(stmt_, index, value);
}

int SqliteStatement::bind(int index, double value)
{
    return sqlite3_bind_double(stmt_, index, value);
}

int SqliteStatement::bindBytes(int index, std::string_view bytes)
{
    // A null pointer would bind NULL; an empty text is a blob of no bytes.
    static const char none = 0;
    return sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &none : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

int SqliteStatement::bindNull(int index)
{
    return sqlite3_bind_null(stmt_, index);
}

void SqliteStatement::reset()
{
    // Its code repeats the last step's, which was already looked at.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::step()
{
    return sqlite3_step(stmt_);
}

std::int64_t SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

std::string SqliteStatement::bytes(int column) const
{
    const void* data = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || n <= 0)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(n));
}

std::size_t SqliteStatement::size(int column) const
{
    const int n = sqlite3_column_bytes(stmt_, column);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int sqliteExec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string sqliteReason(sqlite3* db, int code)
{
    // The connection's message is more precise ("no such table: x") when it is
    // about this code; the system's errno only means something for the file's own errors.
    const bool same = db != nullptr && (sqlite3_errcode(db) & 0xff) == (code & 0xff);
    std::string reason = same ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const int primary = code & 0xff;
    const bool fromFile = primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
    const int system = same && fromFile ? sqlite3_system_errno(db) : 0;
    if (system != 0)
        reason += " (" + std::string(std::strerror(system)) + ")";
    return reason;
}
