// A change of several statements: begun on construction, rolled back on
// destruction unless committed.
//
// Transactions nest on the one connection: an inner transaction is a
// savepoint of the outer one, so its commit becomes permanent only when the
// outermost transaction commits, and an outer rollback undoes it. The
// transaction covers every statement issued on the connection during its
// life, whoever issues it.
#pragma once

#include "Utils/DBConnection.h"

namespace Data {

class Transaction {
public:
    explicit Transaction(Utils::DB::ConnectionPtr connection);
    // Rolls back when not committed; never throws (a failed rollback is
    // logged: the engine has then already ended the transaction).
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Utils::DB::ConnectionPtr connection;
    bool committed = false;
};

} // namespace Data
