/*
 * Takes a prepared statement from the connection, binds values to its markers by position and runs
 * it to its end. The create call must come first: it resets the parameter count, which then gives
 * each added value its position and is compared with the statement's marker count before a run.
 * Failed engine calls become databaseException, calls out of order usageException.
 */
#include "Utils/DBCommand.h"

#include "Platform/Database/Connection.h"
#include "Platform/Database/Statement.h"
#include "Utils/DBConnection.h"
#include "Utils/DBErrors.h"

#include <cctype>
#include <limits>

namespace Utils::DB {

namespace {

// Whether a statement is one whose changed rows the engine counts. Its
// first word decides; the engine's count would otherwise still hold the
// count of an earlier statement.
bool isRowChangingStatement(const std::string& sql)
{
    // Leading blanks and opening parentheses are skipped and the word is upper-cased, so " insert
    // into t" gives INSERT and true, while "(select 1)" gives SELECT and false.
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '('))
        ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE"
           || word == "WITH";
}

} // namespace

Command::Command(Connection& connection) : _connection(&connection) {}

Command::~Command() = default;

void Command::create(const tstring& sql)
{
    // The old statement goes first: when the same text is created again, the connection's cache is
    // then its only holder and can hand it out again. If the new text does not prepare, the
    // command has no statement, and later calls raise the usage exception instead of running the
    // old one.
    _statement.reset();
    _parametersGiven = 0;
    const std::string text = toUtf8(sql);
    Platform::Database::DatabaseError error;
    auto statement = _connection->prepareStatement(text, error);
    if (!statement)
        throw databaseException(formatted(L"Command::create(%s) failed", sql), error);
    _statement = std::move(statement);
    _sql = sql;
    _changesRows = isRowChangingStatement(text);
}

int Command::nextParameter(const wchar_t* operation)
{
    if (!_statement)
        throw usageException(formatted(L"Command::%s() failed", operation),
                             L"the command has no statement (create was not called)");
    // Positions start at 1: the first value after create gets 1, the third gets 3.
    return ++_parametersGiven;
}

void Command::addIntParameter(int32_t value)
{
    addInt64Parameter(value);
}

void Command::addBoolParameter(bool value)
{
    // Stored as an integer, which Recordset::getBool reads back as true for anything but 0.
    addInt64Parameter(value ? 1 : 0);
}

void Command::addInt64Parameter(int64_t value)
{
    const int index = nextParameter(L"addIntParameter");
    Platform::Database::DatabaseError error;
    if (!_statement->bindInt64(index, value, error))
        throw databaseException(formatted(L"Command::addIntParameter(%d) failed", index), error);
}

void Command::addStringParameter(const tstring& value)
{
    const int index = nextParameter(L"addStringParameter");
    Platform::Database::DatabaseError error;
    if (!_statement->bindText(index, toUtf8(value), error))
        throw databaseException(formatted(L"Command::addStringParameter(%d) failed", index), error);
}

void Command::addNullParameter()
{
    const int index = nextParameter(L"addNullParameter");
    Platform::Database::DatabaseError error;
    if (!_statement->bindNull(index, error))
        throw databaseException(formatted(L"Command::addNullParameter(%d) failed", index), error);
}

void Command::addBinaryParameter(const void* data, size_t length)
{
    const int index = nextParameter(L"addBinaryParameter");
    Platform::Database::DatabaseError error;
    if (!_statement->bindBlob(index, data, length, error))
        throw databaseException(formatted(L"Command::addBinaryParameter(%d) failed", index), error);
}

void Command::checkAllParametersGiven(const wchar_t* operation) const
{
    if (!_statement)
        throw usageException(formatted(L"Command::%s() failed", operation),
                             L"the command has no statement (create was not called)");
    const int expected = _statement->parameterCount();
    // Must match exactly: one value for two markers is refused with "1 parameters given, the
    // statement has 2", so a forgotten value does not go unnoticed.
    if (_parametersGiven != expected)
        throw usageException(formatted(L"Command::%s() failed", operation),
                             formatted(L"%d parameters given, the statement has %d",
                                       _parametersGiven, expected),
                             Platform::Database::RESULT_RANGE);
}

int32_t Command::execute()
{
    checkAllParametersGiven(L"execute");
    Platform::Database::DatabaseError error;
    Platform::Database::Statement::Step step;
    while ((step = _statement->step(error)) == Platform::Database::Statement::Step::Row) {
    }
    // Rewound before the result is looked at, so the statement is ready for another run after a
    // failure too; the error from step is still in its own variable for the throw.
    _statement->reset();
    if (step == Platform::Database::Statement::Step::Failed)
        throw databaseException(formatted(L"Command::execute(%s) failed", _sql), error);
    if (!_changesRows)
        return -1;
    const int64_t changed = _connection->engine().changes();
    // Clamped rather than wrapped: 2147483648 changed rows are returned as 2147483647, so a large
    // count cannot turn negative and be taken for the -1 above.
    return changed > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(changed);
}

const std::shared_ptr<Platform::Database::Statement>& Command::getStatement() const
{
    return _statement;
}

} // namespace Utils::DB
