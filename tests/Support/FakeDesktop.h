// A desktop of the test's own for GIO: desktop entries in the test's
// $XDG_DATA_HOME/applications, the system's shared MIME database and
// nothing else of the system (no installed programs, no system-wide
// "mimeapps.list"). The user's choices land in $XDG_CONFIG_HOME.
//
// GIO reads the folders once per process, so each test that uses GIO runs
// its body in a fresh process: IN_FRESH_PROCESS re-runs the test alone in a
// new process, whose result (and output) the test takes.
#pragma once

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Testing {

class FakeDesktop {
public:
    FakeDesktop()
    {
        std::filesystem::create_directories(_system / "share");
        std::filesystem::create_directories(_system / "etc");
        std::filesystem::create_directory_symlink("/usr/share/mime", _system / "share" / "mime");
        setenv("XDG_DATA_DIRS", (_system / "share").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (_system / "etc").c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "", 1);
        std::filesystem::create_directories(applications());
    }

    static std::filesystem::path dataHome() { return std::getenv("XDG_DATA_HOME"); }
    static std::filesystem::path applications() { return dataHome() / "applications"; }
    static std::filesystem::path mimeappsList()
    {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list";
    }

    // Writes a desktop entry; `exec` must name a program that exists.
    static std::filesystem::path addEntry(const std::string& id, const std::string& name, const std::string& exec,
                                          const std::string& mimeTypes, const std::string& icon = "")
    {
        const auto path = applications() / id;
        std::ofstream out(path);
        out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n";
        if (!mimeTypes.empty())
            out << "MimeType=" << mimeTypes << "\n";
        if (!icon.empty())
            out << "Icon=" << icon << "\n";
        out.close();
        writeMimeCache();
        return path;
    }

    // GIO finds the programs of a type through the folder's
    // "mimeinfo.cache", as update-desktop-database writes it. Call it again
    // after removing an entry.
    static void writeMimeCache()
    {
        std::map<std::string, std::string> programs;
        for (const auto& file : std::filesystem::directory_iterator(applications())) {
            if (file.path().extension() != ".desktop")
                continue;
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("MimeType=", 0) != 0)
                    continue;
                std::stringstream types(line.substr(9));
                for (std::string type; std::getline(types, type, ';');) {
                    if (!type.empty())
                        programs[type] += file.path().filename().string() + ";";
                }
            }
        }
        std::ofstream cache(applications() / "mimeinfo.cache");
        cache << "[MIME Cache]\n";
        for (const auto& [type, ids] : programs)
            cache << type << "=" << ids << "\n";
    }

    // The program's own entry, for every image type it opens.
    static void addOurEntry()
    {
        addEntry("OrvanelPhotoAlbum.desktop", "Orvanel Photo Album", "true %F",
                 "image/jpeg;image/gif;image/png;image/bmp;image/tiff;");
    }

    static std::string readMimeapps()
    {
        std::error_code error;
        if (!std::filesystem::exists(mimeappsList(), error))
            return {};
        return readWholeFile(mimeappsList());
    }

private:
    TempDir _root;
    std::filesystem::path _system = _root.path() / "system";
};

// Prints the failures the running test recorded, to standard error.
inline void printFailuresOfThisTest()
{
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const auto& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    std::fflush(nullptr);
}

} // namespace Testing

// Runs the block in a new process of the test program (the test alone); the
// test passes when the block records no failure there. The child's output
// goes to standard error, which the test shows when it fails.
#define IN_FRESH_PROCESS(...)                                                                                \
    do {                                                                                                     \
        auto freshProcessBody = [&]() __VA_ARGS__;                                                           \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                ::dup2(2, 1);                                                                                \
                freshProcessBody();                                                                          \
                ::Testing::printFailuresOfThisTest();                                                        \
                ::Testing::removeLiveTempDirs();                                                             \
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);                                           \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
    } while (false)
