// Text and images need a QGuiApplication; no test of this program reaches
// a print server: CUPS_SERVER names a socket where nothing listens (a test
// that needs a server of its own sets it for its time).
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    setenv("CUPS_SERVER", "/nonexistent/orvanel-test-cups.sock", 1);
    return std::make_unique<QGuiApplication>(argc, argv);
}
