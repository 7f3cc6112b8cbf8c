/*
 * Runs one crash report from start to end: reads the data file, writes the report texts, shows the
 * dialog, packs the archive and uploads it. runReport sets the order and stops early on failure,
 * refusal or a request to end the program. Temporary files are registered in _madeFiles through
 * deleteAtEnd, and run empties that list on both normal and exceptional exit. sendReport may
 * release the archive from it.
 */
#include "Trouvant/Trouvant.h"

#include "Trouvant/ErrorDlg.h"
#include "Trouvant/ReportUpload.h"
#include "UI/Utils/TerminationWatch.h"
#include "Trouvant/TrouvantStrings.h"
#include "Utils/Buffer.h"
#include "Utils/CrashHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Lang.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"

#include <QMessageBox>

#include <sys/stat.h>

namespace fs = std::filesystem;

using namespace TrouvantStrings;
using Utils::StringTable::get;

namespace {

void showMessage(QMessageBox::Icon icon, const tstring& text, const tstring& caption = get(IDS_APP_NAME))
{
    if (Utils::UI::TerminationWatch::requested())
        return;
    QMessageBox box(icon, QString::fromStdWString(caption), QString::fromStdWString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

Trouvant::Trouvant() = default;

Trouvant::~Trouvant() = default;

void Trouvant::run(const tstring& path)
{
    // Made first and therefore still in place while _madeFiles is emptied, so the watch also
    // covers the clean-up.
    Utils::UI::TerminationWatch watch(Utils::UI::TerminationWatch::closeDialogs);
    dataFilePath = path;
    try {
        runReport();
    } catch (...) {
        // The list is a member, so unwinding alone would leave the files until the object is
        // destroyed.
        _madeFiles.clear();
        throw;
    }
    _madeFiles.clear();
}

void Trouvant::runReport()
{
    if (!crashInfo.readDataFile(Utils::pathFromText(dataFilePath))) {
        showMessage(QMessageBox::Critical, Utils::formatted(get(IDS_INVALID_DATA_FILE), dataFilePath));
        return;
    }
    // What the crashed program had to say (the step of its start-up that
    // failed), as it would have said it itself, before the report.
    if (!crashInfo.getProgramMessage().empty())
        showMessage(QMessageBox::Critical, crashInfo.getProgramMessage(),
                    Utils::getFileName(Utils::pathFromText(crashInfo.getApplicationFile())));
    crashInfo.nameCrashTextFrames();
    addReportText(crashInfo.getAppInfoText(), L"AppInfo.txt");
    tstring systemInformation;
    CrashHandler::writeSystemInformation(systemInformation);
    addReportText(systemInformation, L"SysInfo.txt");
    if (Utils::UI::TerminationWatch::requested())
        return;

    {
        // The inner scope destroys the dialog before the archive is made and sent, so it is not on
        // screen beside the upload's windows.
        ErrorDlg dialog(nullptr, crashInfo);
        if (!dialog.doModal() || Utils::UI::TerminationWatch::requested())
            return;
    }

    // Only now does the record hold what the user typed, and the text must join the report before
    // createReportZip packs it.
    addReportText(crashInfo.getUserInfoText(), L"UserInfo.txt");
    fs::path zipPath;
    if (!crashInfo.createReportZip(zipPath)) {
        showMessage(QMessageBox::Critical, get(IDS_ZIP_FAILED));
        return;
    }
    sendReport(zipPath);
}

void Trouvant::sendReport(const fs::path& zipPath)
{
    static const auto category = Logging::getCategory("Trouvant::run");
    // Registered before the archive is read, so each return below leaves it to be deleted unless
    // it is released. The reference stays valid if the list grows, because the list holds
    // pointers.
    Utils::FileAutoDeleter& zipDeleter = deleteAtEnd(zipPath);
    Utils::Buffer archive;
    try {
        Utils::readFile(zipPath, archive);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't read the report archive back");
        showMessage(QMessageBox::Critical, get(IDS_ZIP_FAILED));
        return;
    }

    const tstring address = Utils::ServiceAddresses::get(Utils::ServiceAddresses::Service::Report);
    if (address.empty()) {
        Logging::info(category, L"No report address is set: the report stays in %s", Utils::pathToText(zipPath));
        // Released before the message opens, so the archive is kept even if the program is told to
        // end while the message is up; the text files are still deleted.
        zipDeleter.release();
        showMessage(QMessageBox::Information, Utils::formatted(get(IDS_NO_REPORT_ADDRESS), Utils::pathToText(zipPath)));
        return;
    }

    ReportUpload::Request request;
    // Only a pointer is stored: the buffer must live until the upload returns, and each retry
    // posts these same bytes.
    request.data = &archive;
    request.url = address;
    request.fieldName = L"ErrorReport";
    request.fileName = L"ErrorReport.zip";
    request.agentName = L"Trouvant";
    request.sendingMessage = get(IDS_SENDING);
    request.caption = get(IDS_APP_NAME);
    request.successMessage = get(IDS_SENT);
    request.failureHeadline = get(IDS_SEND_FAILED);
    request.caFile = Utils::pathFromText(Preferences(L"/Trouvant").get(L"Report CA File", tstring()));
    ReportUpload::uploadReportWithRetries(request);
}

void Trouvant::addReportText(tstring text, const tstring& fileName)
{
    static const auto category = Logging::getCategory("Trouvant::run");
    // Expects bare "\n" line ends: "a\nb" becomes "a\r\nb", but an existing "\r\n" would turn into
    // "\r\r\n".
    Utils::replaceAll(text, L"\n", L"\r\n");
    fs::path path;
    if (!writeReportTextFile(text, fileName, path)) {
        Logging::error(category, L"%s is left out of the report: it could not be written", fileName);
        return;
    }
    // Registered for deletion before it joins the report, so the file goes even if addReportFile
    // throws.
    deleteAtEnd(path);
    crashInfo.addReportFile(path);
}

Utils::FileAutoDeleter& Trouvant::deleteAtEnd(const fs::path& path)
{
    _madeFiles.push_back(std::make_unique<Utils::FileAutoDeleter>(path));
    return *_madeFiles.back();
}

bool Trouvant::writeReportTextFile(const tstring& text, const tstring& fileName, fs::path& out)
{
    static const auto category = Logging::getCategory("Trouvant::writeReportTextFile");
    fs::path path;
    try {
        path = Utils::createFileWithUniqueNameIn(CrashInfo::getTempFolder(), fileName);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't create %s", fileName);
        return false;
    }
    // Deletes the half-written file on the failure return and on an exception; release() below
    // ends that duty and leaves the file to the caller.
    Utils::FileAutoDeleter unfinished(path);
    try {
        // The texts say much about the user's machine: theirs alone to read.
        ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
        Utils::Buffer bytes;
        Lang::toUTF8(text, bytes);
        Utils::writeFile(path, bytes);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't write %s", Utils::pathToText(path));
        return false;
    }
    unfinished.release();
    out = path;
    return true;
}
