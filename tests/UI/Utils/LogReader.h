// The log that the running test wrote, read whole. The logger is closed
// afterwards, so the next use opens a log in the next test's own folder; a
// test that reads its log starts with Logging::Logger::destroyInstance().
#pragma once

#include "Utils/Logging.h"

#include "Support/TempDir.h"

#include <filesystem>
#include <string>

namespace Testing {

inline std::string readTestLog()
{
    std::filesystem::path log;
    Logging::Logger::getInstance().getReportLogPath(0, log);
    std::string text = readWholeFile(log);
    Logging::Logger::destroyInstance();
    return text;
}

} // namespace Testing
