// Where the tests find the checkout, the build folder and the shared test
// data. The paths live in one generated source file instead of the compile
// lines, so that the compiler cache serves every other test file to a clone
// in another folder.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace Testing {

std::filesystem::path sourceDir();
std::filesystem::path buildDir();
// The shared test data folder (photos and other samples) beside the checkout.
std::filesystem::path testDataDir();
// A file of the build folder, given relative to it ("bin/Trouvant").
std::filesystem::path builtFile(const std::filesystem::path& relative);
// The build type the build folder was configured with ("RelWithDebInfo").
std::string configuredBuildType();
// The screenshots of the widget tests, under the build folder.
QString screenshotsDir();

} // namespace Testing
