/*
 * Begins a transaction in the constructor and lets one flag decide its end: the flag is set only
 * after commitTransaction has returned, so a commit that throws is still rolled back by the
 * destructor.
 */
#include "Data/Transaction.h"

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

namespace Data {

Transaction::Transaction(Utils::DB::ConnectionPtr connection_) : connection(std::move(connection_))
{
    SL_ASSERT(connection != nullptr);
    connection->beginTransaction();
}

Transaction::~Transaction()
{
    if (committed)
        return;
    // The destructor may run while another exception unwinds the stack, where a second one would
    // end the program.
    try {
        connection->rollbackTransaction();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("Transaction::~Transaction"), e,
                              L"Rollback failed");
    }
}

void Transaction::commit()
{
    SL_ASSERT(!committed);
    connection->commitTransaction();
    committed = true;
}

} // namespace Data
