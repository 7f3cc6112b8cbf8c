#include "Utils/DBUtils.h"

#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBConnection.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"

#include <cstring>
#include <system_error>

namespace Utils::DB {

namespace {

int64_t pragmaValue(Connection& connection, const wchar_t* sql)
{
    Recordset rs;
    rs.open(connection, sql);
    SL_ASSERT(!rs.isEOF());
    return rs.getInt64(0);
}

} // namespace

void readBinaryField(const Recordset& recordset, const FieldRef& field, Buffer& out)
{
    size_t totalSize = 0;
    const uint8_t* bytes = recordset.isNull(field) ? nullptr : recordset.getBytes(field, totalSize);
    SL_ASSERT(totalSize > 0);
    out.resize(totalSize);
    std::memcpy(out.data(), bytes, totalSize);
}

void writeBinaryField(Command& command, const Buffer& data)
{
    SL_ASSERT(data.length() > 0);
    command.addBinaryParameter(data.data(), data.length());
}

void readBinaryValue(const Recordset& recordset, const FieldRef& field, void* dest, int32_t length)
{
    SL_ASSERT(length > 0);
    size_t size = 0;
    const uint8_t* bytes = recordset.isNull(field) ? nullptr : recordset.getBytes(field, size);
    const int64_t actualLength = static_cast<int64_t>(size);
    SL_ASSERT(actualLength == length);
    std::memcpy(dest, bytes, size);
}

void writeBinaryValue(Command& command, const void* src, int32_t length)
{
    SL_ASSERT(length > 0);
    command.addBinaryParameter(src, static_cast<size_t>(length));
}

void getCompactReclaimedSpace(const std::filesystem::path& databasePath, Connection& connection,
                              int64_t& fileSize, int64_t& reclaimable)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(databasePath, ec);
    const bool ok = !ec;
    SL_ASSERT(ok);
    fileSize = static_cast<int64_t>(size);
    reclaimable = pragmaValue(connection, L"PRAGMA freelist_count")
                  * pragmaValue(connection, L"PRAGMA page_size");
}

} // namespace Utils::DB
