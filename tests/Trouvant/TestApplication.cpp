// The dialogs need a QApplication, and the program's texts its own table.
#include "Trouvant/TrouvantStrings.h"

#include <QApplication>
#include <memory>

std::unique_ptr<QCoreApplication> createTestApplication(int& argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TrouvantStrings::install();
    return app;
}
