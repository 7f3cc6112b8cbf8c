// Runs a test in a chosen time zone (POSIX rules, so no zone files are
// needed) and puts the old one back, however the test ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace Testing {

class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            _old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (_old)
            setenv("TZ", _old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> _old;
};

} // namespace Testing
