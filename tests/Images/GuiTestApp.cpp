// The Images tests draw and measure text: they need a QGuiApplication.
#include <QGuiApplication>
#include <memory>

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    return std::make_unique<QGuiApplication>(argc, argv);
}
