/*
 * Turns the outcome of an import run into text: pairs of lines for the progress window, and one
 * message box for files that could not be read. Nothing here keeps state, so the builders can be
 * chained, for instance with the result of leftOutDiscs passed as the note of followedBy. An empty
 * pair means there is nothing to say, and joined and followedBy let it through without stray line
 * breaks. The catalogue is read only when nothingImported is given paths; the counting overload
 * and the other builders work from their arguments and the program's texts.
 */
#include "HLFeatures/Import/ImportEndMessage.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <algorithm>

namespace Import::ImportEndMessage {

namespace {

constexpr uint32_t IDS_ALL_IN_ALBUMS = 11725;
constexpr uint32_t IDS_READABLE_IN_ALBUMS = 11726;
constexpr uint32_t IDS_NONE_READABLE = 11727;
constexpr uint32_t IDS_UNREADABLE_COUNT = 11728;
constexpr uint32_t IDS_NAME_AND_REASON = 13653;
constexpr uint32_t IDS_MORE_FILES = 13654;
constexpr uint32_t IDS_IMPORT_CAPTION = 13655;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_ONE_DISC_LEFT_OUT = 13923;
constexpr uint32_t IDS_DISCS_LEFT_OUT = 13924;
constexpr uint32_t IDS_MORE_DISCS = 13925;
constexpr uint32_t IDS_ONE_DISC_LEFT_OUT_THROUGH_LINK = 14127;
constexpr uint32_t IDS_DISC_THROUGH_LINK = 14128;

// The catalogue holds the file with a picture it could read.
bool isCataloguedReadable(const std::filesystem::path& path)
{
    // A path without a catalogue entry ends the check here, before its ID is used to ask for the
    // file and its revision.
    const int32_t fileID = Data::theDataManager.getFileByPath(path);
    if (fileID == Data::INVALID_ID)
        return false;
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    Data::Revision revision;
    Data::theRevisionsManager.getRevision(file.revisionID, revision);
    // Both sides must be above zero: 4000 by 3000 counts as readable, 0 by 0 does not.
    return revision.width > 0 && revision.height > 0;
}

} // namespace

Lines nothingImported(const std::vector<std::filesystem::path>& imageFiles, uint32_t nothingFoundId)
{
    size_t unreadable = 0;
    for (const std::filesystem::path& path : imageFiles) {
        if (!isCataloguedReadable(path))
            ++unreadable;
    }
    // With five paths of which two fail the check, this passes on 5 and 2, and the text about
    // readable files comes back with a count of 2.
    return nothingImported(imageFiles.size(), unreadable, nothingFoundId);
}

Lines nothingImported(size_t found, size_t unreadable, uint32_t nothingFoundId)
{
    // This test has to come first: with nothing found, `unreadable` is 0 as well, and the next
    // test would say that all files are in the albums.
    if (found == 0)
        return {Utils::StringTable::load(nothingFoundId), {}};
    if (unreadable == 0)
        return {Utils::StringTable::load(IDS_ALL_IN_ALBUMS), {}};
    const tstring count = Utils::formatted(Utils::StringTable::get(IDS_UNREADABLE_COUNT), int(unreadable));
    if (unreadable == found)
        return {Utils::StringTable::load(IDS_NONE_READABLE), count};
    return {Utils::StringTable::load(IDS_READABLE_IN_ALBUMS), count};
}

Lines leftOutDiscs(const std::vector<LeftOutDisc>& discs)
{
    if (discs.empty())
        return {};
    if (discs.size() == 1) {
        const LeftOutDisc& only = discs.front();
        if (only.reachedAs.empty())
            return {Utils::formatted(Utils::StringTable::get(IDS_ONE_DISC_LEFT_OUT), Utils::pathToText(only.disc)), {}};
        return {Utils::formatted(Utils::StringTable::get(IDS_ONE_DISC_LEFT_OUT_THROUGH_LINK),
                                 Utils::pathToText(only.disc), Utils::pathToText(only.reachedAs)),
                {}};
    }
    // Twelve discs give a first line with the count 12, then ten named lines and a last one for
    // the remaining 2.
    Lines lines{Utils::formatted(Utils::StringTable::get(IDS_DISCS_LEFT_OUT), int(discs.size())), {}};
    const size_t named = std::min(discs.size(), MAX_NAMED_DISCS);
    for (size_t i = 0; i < named; ++i) {
        const LeftOutDisc& disc = discs[i];
        // The break goes before each entry except the first, so the second line neither starts nor
        // ends with an empty row.
        lines.second += i == 0 ? L"" : L"\n";
        lines.second += disc.reachedAs.empty()
                            ? Utils::pathToText(disc.disc)
                            : Utils::formatted(Utils::StringTable::get(IDS_DISC_THROUGH_LINK),
                                               Utils::pathToText(disc.disc), Utils::pathToText(disc.reachedAs));
    }
    if (discs.size() > named)
        lines.second += L"\n" + Utils::formatted(Utils::StringTable::get(IDS_MORE_DISCS), int(discs.size() - named));
    return lines;
}

tstring joined(const Lines& lines)
{
    // With at least one side empty, plain concatenation yields the other side, or an empty text
    // when both are.
    if (lines.first.empty() || lines.second.empty())
        return lines.first + lines.second;
    return lines.first + L"\n" + lines.second;
}

Lines followedBy(const Lines& lines, const Lines& note)
{
    // Returning the note as it is keeps its own split into two lines, which joining would lose.
    if (lines.first.empty() && lines.second.empty())
        return note;
    const tstring said = joined(note);
    if (said.empty())
        return lines;
    // The note moves into the free second line: {"A", ""} followed by {"B", "C"} becomes {"A",
    // "B\nC"}.
    if (lines.second.empty())
        return {lines.first, said};
    return {lines.first, lines.second + L"\n" + said};
}

tstring unreadFilesReport(const std::vector<UnreadFile>& files)
{
    tstring text = Utils::formatted(Utils::StringTable::get(IDS_UNREADABLE_COUNT), int(files.size()));
    // For 23 files the report has the count, 20 named lines and a closing line for the other 3;
    // with exactly 20 that closing line is left out.
    const size_t named = std::min(files.size(), MAX_NAMED_FILES);
    for (size_t i = 0; i < named; ++i)
        text += L"\n" + Utils::formatted(Utils::StringTable::get(IDS_NAME_AND_REASON), files[i].name,
                                         Images::describePictureProblem(files[i].problem));
    if (files.size() > named)
        text += L"\n" + Utils::formatted(Utils::StringTable::get(IDS_MORE_FILES), int(files.size() - named));
    return text;
}

void showUnreadFilesReport(const std::vector<UnreadFile>& files, const tstring& lead)
{
    const tstring report = unreadFilesReport(files);
    // The lead is set apart by a blank line; without one the report starts directly with its
    // count.
    Utils::UI::ErrorDialogRequest request(lead.empty() ? report : lead + L"\n\n" + report, IDS_IMPORT_CAPTION,
                                          Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

} // namespace Import::ImportEndMessage
