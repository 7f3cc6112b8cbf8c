// The daemon of this program starts before the first test, so that
// libcups and Qt's print support see only its queues.
#include "Support/LocalCupsServer.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {
testing::Environment* const cups = testing::AddGlobalTestEnvironment(Testing::LocalCupsServer::environment());
}

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
