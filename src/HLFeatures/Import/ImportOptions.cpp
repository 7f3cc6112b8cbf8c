/*
 * Carries the import's settings between runs through the "/Import" preferences, and derives the
 * default destination folder and the name of the day's subfolder. The keys in load and save must
 * stay the same, and getCopyDestinationBaseFolder reads the destination's key too. The import
 * type, the camera and copyDestSubfolder are neither loaded nor saved here, though dump writes
 * them out.
 */
#include "HLFeatures/Import/ImportOptions.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/StringBuilder.h"
#include "Utils/StringTable.h"

#include <QDate>
#include <QLocale>

namespace Import {

namespace {

constexpr uint32_t IDS_IMPORTED_FILES = 7906;

Preferences preferences()
{
    return Preferences(L"/Import");
}

const wchar_t* yesNo(bool value)
{
    return value ? L"true" : L"false";
}

const wchar_t* typeName(ImportOptions::ImportType type)
{
    switch (type) {
    case ImportOptions::CATALOG_FOLDERS:
        return L"CATALOG_FOLDERS";
    case ImportOptions::COPY_FOLDERS:
        return L"COPY_FOLDERS";
    case ImportOptions::COPY_CAMERA:
        return L"COPY_CAMERA";
    }
    // Reached only by a value outside the three cases.
    return L"";
}

// 0 month-day-year, 1 day-month-year, 2 year-month-day: the order in which
// the short date format of the locale names the three.
int shortDateOrder(const QLocale& locale)
{
    // indexOf gives -1 for a missing letter, hence the tests against 0 below. "yyyy-MM-dd" yields
    // 2, "dd.MM.yy" yields 1, and "M/d/yy" falls through to 0, as does a format lacking the
    // letters needed.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = format.indexOf(QLatin1Char('d'));
    const qsizetype month = format.indexOf(QLatin1Char('M'));
    const qsizetype year = format.indexOf(QLatin1Char('y'));
    if (year >= 0 && (day < 0 || year < day) && (month < 0 || year < month))
        return 2;
    if (day >= 0 && month >= 0 && day < month)
        return 1;
    return 0;
}

} // namespace

std::filesystem::path ImportOptions::getCopyDestinationBaseFolder()
{
    const tstring stored = preferences().get(L"Copy Destination Base Folder", L"");
    if (!stored.empty())
        return Utils::pathFromText(stored);
    // Appending the empty path makes the result end in a separator.
    return Utils::getDocumentsFolder() / Utils::pathFromText(Utils::StringTable::load(IDS_IMPORTED_FILES)) / "";
}

void ImportOptions::load()
{
    chooseFolders.loadIgnoredFolders();
    const Preferences prefs = preferences();
    copyDestBaseFolder = prefs.get(L"Copy Destination Base Folder", L"");
    if (copyDestBaseFolder.empty()) {
        // The preference was just found empty, so this call returns the default folder.
        const std::filesystem::path base = getCopyDestinationBaseFolder();
        copyDestBaseFolder = Utils::pathToText(base);
        // Stored before the folder is made, so the choice holds even if that fails; later loads
        // find the path and skip this branch.
        prefs.put(L"Copy Destination Base Folder", copyDestBaseFolder);
        try {
            Utils::createDirectoryPath(base);
        } catch (const Utils::Exceptions::SLException&) {
            // The import reports it when it needs the folder.
        }
    }
    // The second arguments apply while a key has no stored value: subfolders are on, and deleting
    // source files stays off until it is chosen.
    copyToSubfolder = prefs.getBoolean(L"Copy To Subfolder", true);
    copyNonImageFiles = prefs.getBoolean(L"Copy Non-image Files", false);
    deleteSourceFilesAfterCopying = prefs.getBoolean(L"Delete After Copy", false);
}

void ImportOptions::save() const
{
    // Lives until the function returns, so it spans the ignored folders and every put below.
    Preferences::Batch batch;
    chooseFolders.saveIgnoredFolders();
    const Preferences prefs = preferences();
    prefs.put(L"Copy Destination Base Folder", copyDestBaseFolder);
    prefs.putBoolean(L"Copy To Subfolder", copyToSubfolder);
    prefs.putBoolean(L"Copy Non-image Files", copyNonImageFiles);
    prefs.putBoolean(L"Delete After Copy", deleteSourceFilesAfterCopying);
}

tstring ImportOptions::dump() const
{
    StringBuilder text;
    dump(text);
    return text.getText();
}

void ImportOptions::dump(StringBuilder& text) const
{
    // The range test relies on CATALOG_FOLDERS being the lowest and COPY_CAMERA the highest value;
    // a new type belongs between them and needs its own case in typeName.
    SL_ASSERT((importType >= CATALOG_FOLDERS) && (importType <= COPY_CAMERA));
    text.appendLine(L"ImportOptions:");
    text.indent();
    text.appendLine(L"importType: %s", typeName(importType));
    chooseFolders.dump(text);
    if (importType == COPY_CAMERA)
        camera.dump(text);
    text.appendLine(L"copyDestBaseFolder: %s", copyDestBaseFolder);
    text.appendLine(L"copyToSubfolder: %s", yesNo(copyToSubfolder));
    text.appendLine(L"copyNonImageFiles: %s", yesNo(copyNonImageFiles));
    text.appendLine(L"deleteSourceFilesAfterCopying: %s", yesNo(deleteSourceFilesAfterCopying));
    text.appendLine(L"copyDestSubfolder: %s", copyDestSubfolder);
    text.unindent();
}

tstring ImportOptions::getDateSubfolderName()
{
    // The entries are indexed by the result of shortDateOrder, so their order must match its 0, 1
    // and 2. Dashes keep the name a single folder, where a locale's own short format may contain
    // slashes.
    static const QString pictures[] = {QStringLiteral("MM-dd-yyyy"), QStringLiteral("dd-MM-yyyy"),
                                       QStringLiteral("yyyy-MM-dd")};
    // The program's locale: the system's unless the application set another.
    const QLocale locale;
    // The day is read at each call, so calls before and after midnight give different names. With
    // day-first order, 5 March becomes 05-03 and the year.
    const QString name = locale.toString(QDate::currentDate(), pictures[shortDateOrder(locale)]);
    SL_ASSERT(!name.isEmpty());
    return name.toStdWString();
}

} // namespace Import
