// Runs a test with LC_NUMERIC set to a locale that writes decimal commas
// (de_DE.UTF-8), made into a temp folder with localedef when the system
// has not installed it. Restores the C locale's numbers when it goes.
#pragma once

#include <string>

namespace Testing {

class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // Empty when the locale is in force; else why it could not be set.
    const std::string& failure() const { return _failure; }

private:
    std::string _failure;
    std::string _folder;
};

} // namespace Testing
