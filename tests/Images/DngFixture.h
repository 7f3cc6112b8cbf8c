// A small raw camera file for the imaging tests.
#pragma once

#include <filesystem>
#include <string>

namespace Testing {

// A 64 x 48 linear (demosaiced) DNG, as a camera's raw file: left half red,
// right half green. Answers the file's bytes (empty when it cannot be
// written).
std::string writeLinearDng(const std::filesystem::path& path, int orientation = 1);

} // namespace Testing
