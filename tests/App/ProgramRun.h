// What the tests of the program's own start-up share: a profile as on a
// later start, photos written for it, waiting in the program's loop, and
// the run itself.
#pragma once

#include "UI/AppStartup.h"

#include <QColor>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class CMainFrame;

namespace ProgramRun {

// A start after the first: no first-time wizard, and the database backups
// in the test's home rather than on a volume of the machine.
void prepareLaterStart();
// A small JPEG of one colour, its folders made.
std::filesystem::path writePhoto(const std::filesystem::path& path, QColor colour);
// Catalogues the photos onto the root section's album page and shows that
// page in the frame; their image ids in order.
std::vector<int32_t> putOnRootPage(CMainFrame& frame, const std::vector<std::filesystem::path>& photos);
// Turns the event loop until done() holds or ms have passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000);
// Runs the program's start-up with the hooks and the command line's
// arguments; the run must end with 0.
void run(AppStartup::Hooks& hooks, const std::vector<std::string>& arguments = {});

} // namespace ProgramRun
