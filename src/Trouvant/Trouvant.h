// The crash-report program's run, from the hand-over file to the upload.
//
// Reads (and deletes) the hand-over file, writes "AppInfo.txt" and
// "SysInfo.txt" beside it, shows the crash dialog, and on Send writes
// "UserInfo.txt", packs every report file into "ErrorReport.zip" and posts
// the archive to the report address, asking whether to try again after a
// failure. With no report address set nothing is sent: the archive is kept
// and the user is told where it is.
//
// Every file the run makes is deleted when the run ends, however it ends: by
// the dialog, by an error, by an exception, or by a signal to end the
// program (TerminationWatch); the object deletes what is left when it is
// destroyed, which the program's static object also is on exit(). The report
// files named by the hand-over file stay where they are.
#pragma once

#include "Trouvant/CrashInfo.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace Utils {
class FileAutoDeleter;
}

class Trouvant {
public:
    Trouvant();
    ~Trouvant();
    Trouvant(const Trouvant&) = delete;
    Trouvant& operator=(const Trouvant&) = delete;

    // The whole run on the hand-over file named by `path` (the program's
    // first argument, as given).
    void run(const tstring& path);

    // Creates the file under a unique name in the temporary folder (for the
    // user alone) and writes the text as UTF-8; false, with nothing left
    // behind, on failure. `out` is the created path.
    static bool writeReportTextFile(const tstring& text, const tstring& fileName, std::filesystem::path& out);

    const CrashInfo& getCrashInfo() const { return crashInfo; }

private:
    void runReport();
    // Writes a report text with "\r\n" line ends, adds it to the report and
    // deletes it when the run ends; a text that cannot be written is left
    // out.
    void addReportText(tstring text, const tstring& fileName);
    Utils::FileAutoDeleter& deleteAtEnd(const std::filesystem::path& path);
    void sendReport(const std::filesystem::path& zipPath);

    tstring dataFilePath;
    CrashInfo crashInfo;
    std::vector<std::unique_ptr<Utils::FileAutoDeleter>> _madeFiles;
};
