// The daemon of this program starts before the first test, so that
// libcups reads CUPS_SERVER only once it names the daemon's socket.
#include "Support/LocalCupsServer.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {
testing::Environment* const cups = testing::AddGlobalTestEnvironment(Testing::LocalCupsServer::environment());
}

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<QGuiApplication>(argc, argv);
}
