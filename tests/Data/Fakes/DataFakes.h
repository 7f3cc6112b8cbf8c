// What the stand-ins of the neighbouring parts of the data layer were asked
// to do, for the tests to check.
#pragma once

#include <string>
#include <vector>

namespace Testing::DataFakes {

// The names of the calls, in order ("medias.init", "files.load", ...).
std::vector<std::string>& calls();
void reset();

} // namespace Testing::DataFakes
