/*
 * Switches LC_NUMERIC to a locale with decimal commas for the lifetime of an object. If setlocale
 * does not know the locale, localedef builds it once per process, and later objects reuse the
 * folder until it is removed at exit. The destructor sets "C" and unsets LOCPATH, whatever their
 * values were before.
 */
#include "DecimalCommaLocale.h"

#include "Support/TempDir.h"

#include <QProcess>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace Testing {

namespace {

bool setGerman()
{
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return false;
    // The name being accepted is not enough: the tests depend on the comma itself.
    return std::localeconv()->decimal_point[0] == ',';
}

} // namespace

DecimalCommaLocale::DecimalCommaLocale()
{
    if (setGerman())
        return;
    // Built once per test program, in a folder that outlives the tests.
    static const std::string folder = [] {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("orvanel-locales-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(path);
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                           QStringLiteral("UTF-8"), QString::fromStdString(path + "/de_DE.UTF-8")});
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return path;
    }();
    // The C library looks for locales in LOCPATH, so the second attempt can find the one just
    // built.
    setenv("LOCPATH", folder.c_str(), 1);
    if (!setGerman())
        _failure = "de_DE.UTF-8 is not installed and localedef could not make it";
}

DecimalCommaLocale::~DecimalCommaLocale()
{
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

} // namespace Testing
