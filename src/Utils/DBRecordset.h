// The rows of a SELECT, read one at a time.
//
// Opened on a Command (for a statement with parameters) or directly on a
// connection with a fixed SQL text; after opening it stands on the first row
// or at its end. Fields are named by column index or by column name. Reading
// a value of another type than the column holds (a NULL included) raises
// Utils::Exceptions::COMException with the engine's "datatype mismatch"
// code, so a damaged row is reported rather than read as zero.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Database {
class Statement;
}

namespace Utils::DB {

class Command;
class Connection;

// A column of the current row: its index or its name.
class FieldRef {
public:
    FieldRef(int index) : _index(index) {}
    FieldRef(const char* name) : _name(name) {}
    FieldRef(std::string_view name) : _name(name) {}

    int index() const { return _index; }
    std::string_view name() const { return _name; }

private:
    int _index = -1;
    std::string_view _name;
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs the command's statement (every parameter must be given). The
    // command may go away; the recordset keeps the statement.
    void open(const Command& command);
    void open(Connection& connection, const tstring& sql);
    void close();
    bool isOpen() const { return _statement != nullptr; }

    bool isEOF() const { return _eof; }
    void moveNext();

    int getFieldCount() const;
    bool isNull(FieldRef field) const;
    // The size in bytes of the value: 0 for NULL, the bytes of a text or a
    // blob, 8 for a number.
    size_t getActualSize(FieldRef field) const;
    int32_t getInt(FieldRef field) const;
    int64_t getInt64(FieldRef field) const;
    bool getBool(FieldRef field) const;
    double getDouble(FieldRef field) const;
    tstring getString(FieldRef field) const;
    // The bytes of a blob (or of a text); valid until the next move.
    const uint8_t* getBytes(FieldRef field, size_t& length) const;

private:
    void start(std::shared_ptr<Platform::Database::Statement> statement, const tstring& sql);
    int column(FieldRef field) const;
    int checkedColumn(FieldRef field, int wantedType, const wchar_t* operation) const;

    std::shared_ptr<Platform::Database::Statement> _statement;
    tstring _sql;
    bool _eof = true;
    // The column names, read at the first read by name after an open.
    mutable std::vector<std::string> _columnNames;
};

} // namespace Utils::DB
