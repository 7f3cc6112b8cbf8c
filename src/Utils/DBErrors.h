// How the database classes turn the engine's failures into COMException.
#pragma once

#include "Platform/Database/DatabaseError.h"
#include "Utils/Exceptions.h"

namespace Utils::DB {

// The exception for a failed engine call: the message names our operation,
// the error carries the engine's code, its meaning, the call and the
// engine's own message.
Utils::Exceptions::COMException databaseException(const tstring& operation,
                                                  const Platform::Database::DatabaseError& error);

// The same for a misuse that the engine never saw.
Utils::Exceptions::COMException usageException(const tstring& operation, const tstring& description,
                                               int code = Platform::Database::RESULT_MISUSE);

} // namespace Utils::DB
