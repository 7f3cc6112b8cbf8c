// The widget tests need a QApplication, with the toolkit's style over it as
// the program has it.
#include "UI/Utils/XPThemes.h"

#include <QApplication>
#include <memory>

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    Utils::UI::initXPThemes();
    return app;
}
