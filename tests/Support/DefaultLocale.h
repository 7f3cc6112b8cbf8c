// Sets the default QLocale (the one the program's locale-dependent choices
// read) for one scope, and puts the previous one back.
#pragma once

#include <QLocale>

namespace Testing {

class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const QLocale& locale) : _saved(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedDefaultLocale() { QLocale::setDefault(_saved); }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

private:
    QLocale _saved;
};

} // namespace Testing
