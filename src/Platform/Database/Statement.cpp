/*
 * Wraps one SQLite prepared statement and turns the engine's result codes into bools, a Step or a
 * DatabaseError. A caller prepares on an open connection, binds parameters, steps and reads
 * columns while a row is current, then resets to run again. The methods share the one handle,
 * which prepare fills and finalize clears, so an object can be prepared again for another text.
 */
#include "Platform/Database/Statement.h"

#include "Platform/Database/Connection.h"

#include <sqlite3.h>

#include <cctype>
#include <strings.h>

namespace Platform::Database {

namespace {

// Decides whether the text left after the first statement holds nothing to run. "; -- done" gives
// true, while "; SELECT 2" gives false at the S.
bool onlyBlanksOrComments(const char* s)
{
    while (*s) {
        // The cast keeps bytes of 0x80 and above from reaching isspace as negative values, which
        // is undefined.
        if (std::isspace(static_cast<unsigned char>(*s)) || *s == ';') {
            ++s;
        } else if (s[0] == '-' && s[1] == '-') {
            while (*s && *s != '\n')
                ++s;
        } else if (s[0] == '/' && s[1] == '*') {
            s += 2;
            while (*s && !(s[0] == '*' && s[1] == '/'))
                ++s;
            // An unclosed comment stops at the terminating zero, and two more steps would run past
            // it.
            if (*s)
                s += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

Statement::~Statement()
{
    finalize();
}

bool Statement::prepare(Connection& connection, const std::string& sql, DatabaseError& error)
{
    // The earlier statement is gone even when the new text fails to prepare.
    finalize();
    sqlite3* db = connection.handle();
    if (!db) {
        error = Connection::errorOf(nullptr, SQLITE_MISUSE, "sqlite3_prepare_v2");
        error.message = "the database is not open";
        return false;
    }
    const char* tail = nullptr;
    // The length counts the terminating zero, so an 8-byte text passes 9.
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &_stmt,
                                      &tail);
    if (rc != SQLITE_OK) {
        error = Connection::errorOf(db, rc, "sqlite3_prepare_v2");
        finalize();
        return false;
    }
    if (!_stmt || (tail && !onlyBlanksOrComments(tail))) {
        finalize();
        error = Connection::errorOf(nullptr, SQLITE_MISUSE, "sqlite3_prepare_v2");
        error.message = _stmt ? "more than one statement" : "no statement";
        return false;
    }
    return true;
}

void Statement::finalize()
{
    if (!_stmt)
        return;
    sqlite3_finalize(_stmt);
    // Clearing the handle makes a second call harmless, such as the destructor's after an explicit
    // finalize.
    _stmt = nullptr;
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(_stmt);
}

bool Statement::checkBind(int rc, DatabaseError& error)
{
    if (rc == SQLITE_OK)
        return true;
    error = Connection::errorOf(sqlite3_db_handle(_stmt), rc, "sqlite3_bind");
    return false;
}

bool Statement::bindInt64(int index, int64_t value, DatabaseError& error)
{
    return checkBind(sqlite3_bind_int64(_stmt, index, value), error);
}

bool Statement::bindText(int index, std::string_view utf8, DatabaseError& error)
{
    // An empty text is bound as an empty text, never as NULL.
    return checkBind(sqlite3_bind_text64(_stmt, index, utf8.empty() ? "" : utf8.data(), utf8.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8),
                     error);
}

bool Statement::bindBlob(int index, const void* data, size_t length, DatabaseError& error)
{
    // An empty blob may come with a null pointer, which bind_blob64 would store as NULL; a
    // zeroblob of length 0 stays a blob.
    if (length == 0)
        return checkBind(sqlite3_bind_zeroblob(_stmt, index, 0), error);
    // SQLITE_TRANSIENT has the engine copy the bytes, so the caller's buffer may go once this
    // returns.
    return checkBind(sqlite3_bind_blob64(_stmt, index, data, length, SQLITE_TRANSIENT), error);
}

bool Statement::bindNull(int index, DatabaseError& error)
{
    return checkBind(sqlite3_bind_null(_stmt, index), error);
}

Statement::Step Statement::step(DatabaseError& error)
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    error = Connection::errorOf(sqlite3_db_handle(_stmt), rc, "sqlite3_step");
    // A failed step leaves the statement to be reset before it runs again.
    sqlite3_reset(_stmt);
    return Step::Failed;
}

void Statement::reset()
{
    // The result is ignored because it only repeats a failure that step has already reported.
    sqlite3_reset(_stmt);
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(_stmt);
}

bool Statement::isReadOnly() const
{
    // Also true for a plain BEGIN or COMMIT, which do not themselves change the file.
    return sqlite3_stmt_readonly(_stmt) != 0;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(_stmt);
}

std::string Statement::columnName(int column) const
{
    const char* name = sqlite3_column_name(_stmt, column);
    return name ? name : "";
}

int Statement::columnIndex(std::string_view name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        const char* col = sqlite3_column_name(_stmt, i);
        // Comparing sizes first keeps "id" from matching "idx"; of duplicate names, the leftmost
        // column wins.
        if (col && std::string_view(col).size() == name.size()
            && strncasecmp(col, name.data(), name.size()) == 0)
            return i;
    }
    return -1;
}

Statement::ColumnType Statement::columnType(int column) const
{
    // Ask for the type before reading the value, since a converting read can leave it undefined.
    switch (sqlite3_column_type(_stmt, column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

int64_t Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

double Statement::columnDouble(int column) const
{
    return sqlite3_column_double(_stmt, column);
}

std::string_view Statement::columnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    if (!text)
        return {};
    // The length is asked for after the text, because reading a number as text converts it and the
    // count must be of the converted bytes.
    return {text, static_cast<size_t>(sqlite3_column_bytes(_stmt, column))};
}

const void* Statement::columnBlob(int column) const
{
    // Null for an empty blob as well as for NULL; columnType tells them apart.
    return sqlite3_column_blob(_stmt, column);
}

size_t Statement::columnBytes(int column) const
{
    return static_cast<size_t>(sqlite3_column_bytes(_stmt, column));
}

} // namespace Platform::Database
