// One SQL statement with positional "?" parameters, on an open connection.
//
// Build it on the stack: create, append one parameter per marker in the
// order of the markers, then execute, or open a Recordset on it for a
// SELECT. Values always travel as bound parameters, never pasted into the
// SQL text. Failures raise Utils::Exceptions::COMException.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <memory>

namespace Platform::Database {
class Statement;
}

namespace Utils::DB {

class Connection;

class Command {
public:
    // The connection is not owned; it stays open while the command lives.
    explicit Command(Connection& connection);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Prepares the statement, dropping any previous one and its parameters.
    void create(const tstring& sql);

    void addIntParameter(int32_t value);
    void addBoolParameter(bool value);
    // An empty text is bound as an empty text (not NULL).
    void addStringParameter(const tstring& value);
    void addInt64Parameter(int64_t value);
    void addNullParameter();
    // Bytes of a binary column (see Utils::DB::writeBinaryField, which
    // refuses empty values).
    void addBinaryParameter(const void* data, size_t length);

    // Runs the statement; returns the number of rows an INSERT, UPDATE or
    // DELETE changed, -1 for any other statement. Rows a statement returns
    // are dropped. The command can be executed again with the same values.
    int32_t execute();

    // The prepared statement, for a Recordset opened on this command.
    const std::shared_ptr<Platform::Database::Statement>& getStatement() const;
    Connection& getConnection() const { return *_connection; }
    const tstring& getSql() const { return _sql; }
    // Whether every marker has a value; a recordset checks it too.
    void checkAllParametersGiven(const wchar_t* operation) const;

private:
    int nextParameter(const wchar_t* operation);

    Connection* _connection;
    std::shared_ptr<Platform::Database::Statement> _statement;
    tstring _sql;
    bool _changesRows = false;
    int _parametersGiven = 0;
};

} // namespace Utils::DB
