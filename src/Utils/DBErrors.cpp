/*
 * Fills a ComError and wraps it in a COMException that is returned, not thrown, so the throw stays
 * visible at the call site. Engine errors arrive as UTF-8 and are converted field by field.
 */
#include "Utils/DBErrors.h"

namespace Utils::DB {

Utils::Exceptions::COMException databaseException(const tstring& operation,
                                                  const Platform::Database::DatabaseError& error)
{
    Utils::Exceptions::ComError info;
    info.code = error.code;
    info.meaning = fromUtf8(error.meaning);
    info.source = fromUtf8(error.call);
    info.description = fromUtf8(error.message);
    return Utils::Exceptions::COMException(operation, info);
}

Utils::Exceptions::COMException usageException(const tstring& operation, const tstring& description,
                                               int code)
{
    Utils::Exceptions::ComError info;
    info.code = code;
    // No engine error exists here, so the meaning is looked up from the code alone.
    info.meaning = fromUtf8(Platform::Database::resultCodeMeaning(code));
    info.source = L"Utils::DB";
    info.description = description;
    return Utils::Exceptions::COMException(operation, info);
}

} // namespace Utils::DB
