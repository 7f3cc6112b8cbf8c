// What the crash-report program knows of one report: read from the hand-over
// file that the crash handler (or the diagnostics dialog) wrote, completed by
// the report texts as they are written and by what the user typed, and
// packed into the report archive.
//
// The hand-over file is outside input, and what it names goes out over the
// network. So it is read (and deleted) only when it is a regular file of the
// user's own directly inside the hand-over folder, and a report file it names
// is taken only when it is a regular file (not a link, a pipe or a device)
// inside the application-data folder or the hand-over folder.
//
// The hand-over file: UTF-8 lines separated by "\n"; empty lines do not
// count. Line 0 the mode ("Diagnostic" exactly, else a crash), 1 the
// product's name, 2 its id (a leading decimal number), 3 the configuration,
// 4 the crashed program's path, then the report files. Fewer than five
// lines make it invalid. A further line that begins "Message: " carries a
// text to show before the report (the error context of a crash in a risky
// step of the program, CrashHandler::HAND_OVER_MESSAGE_PREFIX); a file of
// before has none.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <vector>

class CrashInfo {
public:
    // Reads the hand-over file into the record and deletes it (also when it
    // is invalid). False when it is refused (the file then stays), cannot be
    // read, or is invalid.
    bool readDataFile(const std::filesystem::path& path);

    // The report texts, with "\n" line ends.
    tstring getAppInfoText() const;
    tstring getUserInfoText() const;

    void addReportFile(const std::filesystem::path& path);

    // Adds their functions to the frames of the crash text among the report
    // files ("<program>_crash.txt"), which a crash from a signal leaves with
    // addresses only, from the module list it carries (or the dump's map);
    // the file is rewritten in place. A report without a crash text, or with
    // named frames, stays as it is.
    void nameCrashTextFrames() const;
    void setUserInput(const tstring& description, const tstring& emailAddress);

    bool isDiagnosticMode() const { return diagnosticMode; }
    const tstring& getProductName() const { return productName; }
    int32_t getProductId() const { return productId; }
    const tstring& getConfiguration() const { return configuration; }
    const tstring& getApplicationFile() const { return applicationFile; }
    const std::vector<std::filesystem::path>& getReportFiles() const { return reportFiles; }
    // The text the crashed program asked to show before the report; empty
    // when there is none.
    const tstring& getProgramMessage() const { return programMessage; }
    const tstring& getUserDescription() const { return userDescription; }
    const tstring& getEmailAddress() const { return emailAddress; }

    // Creates "ErrorReport.zip" (or its numbered variant) in the report
    // folder (in the hand-over folder when the report folder cannot take
    // it) with one entry per report file, named by its file name. A report
    // file that cannot be read is left out. False, with nothing left behind,
    // when the archive cannot be made; `out` is its path otherwise.
    bool createReportZip(std::filesystem::path& out) const;
    // The same in `folder` only.
    bool writeReportZipIn(const std::filesystem::path& folder, std::filesystem::path& out) const;

    // The folder of the report texts: the hand-over folder.
    static std::filesystem::path getTempFolder();
    // The folder of the archive, which stays there when it is not sent: the
    // application-data folder of the crash files (the hand-over folder is
    // emptied when the user logs out), else the hand-over folder.
    static std::filesystem::path getReportFolder();
    // A report file that may go into the report (see above).
    static bool isAcceptedReportFile(const std::filesystem::path& path);

private:
    void parseDataText(const std::vector<tstring>& lines);

    bool diagnosticMode = false;
    tstring productName;
    int32_t productId = 0;
    tstring configuration;
    tstring applicationFile;
    std::vector<std::filesystem::path> reportFiles;
    tstring programMessage;
    tstring userDescription;
    tstring emailAddress;
};
