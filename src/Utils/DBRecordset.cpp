/*
 * Steps through the rows of a prepared statement and reads typed values from the current one.
 * Opening already moves to the first row, so callers test for the end before reading and call
 * moveNext after each row. Field reads first resolve a name or number to a column index, and most
 * then compare the type of the value with the one asked for; a mismatch raises an exception
 * instead of a silent conversion. The statement may be shared with the command it came from, so
 * closing rewinds it as well as letting it go.
 */
#include "Utils/DBRecordset.h"

#include "Platform/Database/Statement.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBErrors.h"

#include <limits>
#include <strings.h>

namespace Utils::DB {

namespace {

using ColumnType = Platform::Database::Statement::ColumnType;

const wchar_t* typeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Integer:
        return L"an integer";
    case ColumnType::Float:
        return L"a number";
    case ColumnType::Text:
        return L"a text";
    case ColumnType::Blob:
        return L"binary data";
    case ColumnType::Null:
        break;
    }
    return L"NULL";
}

} // namespace

Recordset::Recordset() = default;

Recordset::~Recordset()
{
    close();
}

void Recordset::open(const Command& command)
{
    // Checked before start() touches anything: a command without a statement throws here, and rows
    // already open in this recordset stay as they are.
    command.checkAllParametersGiven(L"Recordset::open");
    start(command.getStatement(), command.getSql());
}

void Recordset::open(Connection& connection, const tstring& sql)
{
    Platform::Database::DatabaseError error;
    auto statement = connection.prepareStatement(toUtf8(sql), error);
    if (!statement)
        throw databaseException(formatted(L"Recordset::open(%s) failed", sql), error);
    // This overload has no way to supply values, so a text with markers is refused rather than run
    // with unbound ones.
    if (statement->parameterCount() != 0)
        throw usageException(formatted(L"Recordset::open(%s) failed", sql),
                             L"the statement has parameters: open it through a Command",
                             Platform::Database::RESULT_RANGE);
    start(std::move(statement), sql);
}

void Recordset::start(std::shared_ptr<Platform::Database::Statement> statement, const tstring& sql)
{
    // The parameter holds its own reference, so the statement survives this even when the
    // recordset is reopened on the one it already has.
    close();
    statement->reset();
    _statement = std::move(statement);
    _sql = sql;
    // The names belong to the previous statement; column() fills the list again on the first
    // lookup by name.
    _columnNames.clear();
    // Must be cleared before moveNext, which refuses to run at the end. With no rows, that first
    // step sets it again, so an empty result is at its end right after open.
    _eof = false;
    moveNext();
}

void Recordset::close()
{
    // Letting the pointer go would not be enough, as a command or the connection's cache may still
    // hold the statement.
    if (_statement)
        _statement->reset(); // ends the read, so the file is not kept locked
    _statement.reset();
    _eof = true;
}

void Recordset::moveNext()
{
    if (!_statement || _eof)
        throw usageException(L"Recordset::moveNext() failed", L"the recordset is closed or at its end");
    Platform::Database::DatabaseError error;
    switch (_statement->step(error)) {
    case Platform::Database::Statement::Step::Row:
        return;
    case Platform::Database::Statement::Step::Done:
        _eof = true;
        return;
    case Platform::Database::Statement::Step::Failed:
        break;
    }
    // A failed step counts as the end, so later reads and moves throw instead of using a row that
    // is not there.
    _eof = true;
    throw databaseException(formatted(L"Recordset::moveNext(%s) failed", _sql), error);
}

int Recordset::getFieldCount() const
{
    return _statement ? _statement->columnCount() : 0;
}

int Recordset::column(FieldRef field) const
{
    if (!_statement || _eof)
        throw usageException(L"Recordset field read failed", L"the recordset has no current row");
    // A negative index means the field was given by name; if the search below finds nothing it
    // stays negative and selects the "no column named" message.
    int index = field.index();
    if (index < 0) {
        // Names compare without regard to case, as the engine compares them.
        if (_columnNames.empty()) {
            const int count = _statement->columnCount();
            for (int i = 0; i < count; ++i)
                _columnNames.push_back(_statement->columnName(i));
        }
        const std::string_view name = field.name();
        for (size_t i = 0; i < _columnNames.size(); ++i) {
            const std::string& column = _columnNames[i];
            // The lengths are compared first because strncasecmp looks at the given number of
            // characters only: "id" would otherwise match a column "idle". With two columns of the
            // same name, the first wins.
            if (column.size() == name.size() && strncasecmp(column.data(), name.data(), name.size()) == 0) {
                index = int(i);
                break;
            }
        }
    }
    // Numbers start at 0, so a statement with 3 columns accepts 0 to 2.
    if (index < 0 || index >= _statement->columnCount())
        throw usageException(L"Recordset field read failed",
                             index < 0 ? formatted(L"no column named \"%hs\" in %s",
                                                   std::string(field.name()), _sql)
                                       : formatted(L"no column %d in %s", index, _sql),
                             Platform::Database::RESULT_RANGE);
    return index;
}

int Recordset::checkedColumn(FieldRef field, int wantedType, const wchar_t* operation) const
{
    const int index = column(field);
    // This is the type of the value in the current row, so the same column can pass on one row and
    // fail on the next, for instance where it is NULL.
    const ColumnType type = _statement->columnType(index);
    if (static_cast<int>(type) != wantedType)
        throw usageException(formatted(L"Recordset::%s failed", operation),
                             formatted(L"column \"%hs\" holds %s, not %s", _statement->columnName(index),
                                       typeName(type), typeName(static_cast<ColumnType>(wantedType))),
                             Platform::Database::RESULT_MISMATCH);
    return index;
}

// The typed getters throw on NULL, so a column that may hold it is tested here first.
bool Recordset::isNull(FieldRef field) const
{
    return _statement->columnType(column(field)) == ColumnType::Null;
}

size_t Recordset::getActualSize(FieldRef field) const
{
    const int index = column(field);
    switch (_statement->columnType(index)) {
    case ColumnType::Null:
        return 0;
    case ColumnType::Integer:
    case ColumnType::Float:
        return 8;
    case ColumnType::Text:
        // Fetched before the size is asked, so that the size is that of the text. It counts UTF-8
        // bytes, not characters: "é" gives 2.
        _statement->columnText(index);
        return _statement->columnBytes(index);
    case ColumnType::Blob:
        break;
    }
    _statement->columnBlob(index);
    return _statement->columnBytes(index);
}

int64_t Recordset::getInt64(FieldRef field) const
{
    return _statement->columnInt64(checkedColumn(field, static_cast<int>(ColumnType::Integer), L"getInt64"));
}

int32_t Recordset::getInt(FieldRef field) const
{
    const int index = checkedColumn(field, static_cast<int>(ColumnType::Integer), L"getInt");
    const int64_t value = _statement->columnInt64(index);
    // 2147483647 still fits; 3000000000 throws rather than being cut to a wrong number.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw usageException(L"Recordset::getInt failed",
                             formatted(L"column \"%hs\" holds %I64d, beyond 32 bits",
                                       _statement->columnName(index), value),
                             Platform::Database::RESULT_MISMATCH);
    return static_cast<int32_t>(value);
}

bool Recordset::getBool(FieldRef field) const
{
    return getInt64(field) != 0;
}

double Recordset::getDouble(FieldRef field) const
{
    const int index = column(field);
    // Integers are accepted too, as a whole number may be stored as one; beyond 2^53 the
    // conversion can round. Any other type but a float is refused by the check below.
    if (_statement->columnType(index) == ColumnType::Integer)
        return static_cast<double>(_statement->columnInt64(index));
    return _statement->columnDouble(checkedColumn(field, static_cast<int>(ColumnType::Float), L"getDouble"));
}

tstring Recordset::getString(FieldRef field) const
{
    const int index = checkedColumn(field, static_cast<int>(ColumnType::Text), L"getString");
    return fromUtf8(std::string(_statement->columnText(index)));
}

const uint8_t* Recordset::getBytes(FieldRef field, size_t& length) const
{
    const int index = column(field);
    const ColumnType type = _statement->columnType(index);
    // A text is handed out as its raw UTF-8 bytes. Neither branch copies: the pointer leads into
    // the statement's current row, so the caller must be done with it before moveNext or close.
    if (type == ColumnType::Text) {
        const std::string_view text = _statement->columnText(index);
        length = text.size();
        return reinterpret_cast<const uint8_t*>(text.data());
    }
    // NULL is refused here too, so it is not mistaken for an empty value.
    checkedColumn(field, static_cast<int>(ColumnType::Blob), L"getBytes");
    const void* data = _statement->columnBlob(index);
    length = _statement->columnBytes(index);
    return static_cast<const uint8_t*>(data);
}

} // namespace Utils::DB
