// One prepared statement on a Connection: parameters bound by position
// (1-based, the n-th "?"), stepped row by row.
//
// A statement must be finalised (or destroyed) before its connection is
// closed for good. Failures are returned as false / Step::Failed with a
// DatabaseError; nothing here throws.
#pragma once

#include "Platform/Database/DatabaseError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace Platform::Database {

class Connection;

class Statement {
public:
    enum class Step { Row, Done, Failed };
    enum class ColumnType { Integer, Float, Text, Blob, Null };

    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepares exactly one statement; a text holding a second one is refused.
    bool prepare(Connection& connection, const std::string& sql, DatabaseError& error);
    void finalize();
    bool isPrepared() const { return _stmt != nullptr; }

    int parameterCount() const;
    bool bindInt64(int index, int64_t value, DatabaseError& error);
    bool bindText(int index, std::string_view utf8, DatabaseError& error);
    bool bindBlob(int index, const void* data, size_t length, DatabaseError& error);
    bool bindNull(int index, DatabaseError& error);

    Step step(DatabaseError& error);
    // Back to before the first row; bound values stay.
    void reset();
    // Every parameter back to NULL.
    void clearBindings();
    // Whether the statement never writes (a SELECT).
    bool isReadOnly() const;

    int columnCount() const;
    std::string columnName(int column) const;
    // The column of that name (case-insensitive, as the engine compares
    // names), or -1.
    int columnIndex(std::string_view name) const;
    ColumnType columnType(int column) const;
    int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    // Valid until the next step, reset or finalize.
    std::string_view columnText(int column) const;
    const void* columnBlob(int column) const;
    size_t columnBytes(int column) const;

private:
    bool checkBind(int rc, DatabaseError& error);

    sqlite3_stmt* _stmt = nullptr;
};

} // namespace Platform::Database
