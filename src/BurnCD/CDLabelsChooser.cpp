/*
 * Builds a disc label from the date and a description from the chosen albums.
 * chooseLabelAndDescription calls both builders and remembers what they gave; its next call
 * compares the caller's texts with that to tell whether the user edited them. The description
 * works on a reduced copy of the choice, in which a fully chosen branch stands as its top album
 * alone.
 */
#include "BurnCD/CDLabelsChooser.h"

#include "BurnCD/JolietValidator.h"
#include "BurnCD/VolumeLabels.h"
#include "Data/DataManager.h"
#include "Data/MediasManager.h"
#include "Data/Section.h"
#include "Utils/DateTime.h"
#include "Utils/StringTable.h"

#include <QDate>
#include <QLocale>

#include <set>

namespace BurnCD {

namespace {

constexpr uint32_t IDS_ALL_THE_ALBUMS = 7312;
constexpr uint32_t IDS_DEFAULT_LABEL = 7316;
constexpr uint32_t IDS_SHORT_DEFAULT_LABEL = 7317;
constexpr int MAX_NAMED_ALBUMS = 3;

CDLabelsChooser::DateText& dateTextForTests()
{
    static CDLabelsChooser::DateText dateText;
    return dateText;
}

// Today in the user's numeric short date form ("12-15-26"), which leaves
// "Photos " room for the whole date within a disc label's 16 characters (a
// locale's own short form may name the month: "15 Dec 2026").
tstring todayText()
{
    if (dateTextForTests())
        return dateTextForTests()();
    return QLocale::system()
        .toString(QDate::currentDate(), QString::fromStdWString(Utils::getShortDatePattern()))
        .toStdWString();
}

// Leaves only the top of each fully chosen branch chosen; true when the
// section's branch is fully chosen.
bool collapseChosen(Data::Section& section, std::set<int32_t>& chosen)
{
    Data::SectionLocker locker(section);
    bool subsectionsFull = true;
    for (Data::Section* child : section.getSubsections()) {
        // Called for each child even after one was not full, since a partly chosen branch may hold
        // full branches of its own to collapse.
        if (!collapseChosen(*child, chosen))
            subsectionsFull = false;
    }
    // An album without subsections is full when it is chosen itself.
    const bool full = subsectionsFull && chosen.count(section.getID()) > 0;
    if (full) {
        // Erasing the direct children is enough: a full child has already erased its own.
        for (Data::Section* child : section.getSubsections())
            chosen.erase(child->getID());
    }
    return full;
}

tstring albumsListText(int32_t category, const std::vector<int32_t>& chosenIDs)
{
    if (category == CDLabelsChooser::ALL_ALBUMS)
        return Utils::StringTable::load(IDS_ALL_THE_ALBUMS);
    Data::DataManager& data = Data::theDataManager;
    // Held across collapsing, listing and naming, so that all three see the same albums.
    Utils::Synchronize::Lock lock(data);
    std::set<int32_t> chosen(chosenIDs.begin(), chosenIDs.end());
    collapseChosen(*data.getRootSection(), chosen);
    std::vector<int32_t> tree;
    data.getSectionTree(data.getRootSectionID(), tree);
    tstring text;
    int named = 0;
    for (int32_t id : tree) {
        if (chosen.count(id) == 0)
            continue;
        // Tested before a name is added, so exactly three albums end without dots and only a
        // fourth brings them.
        if (named == MAX_NAMED_ALBUMS) {
            text += L", ...";
            break;
        }
        if (named > 0)
            text += L", ";
        text += Utils::formatted(L"\"%s\"", data.getSection(id)->getName());
        ++named;
    }
    return text;
}

} // namespace

void CDLabelsChooser::setDateTextForTests(DateText dateText)
{
    dateTextForTests() = std::move(dateText);
}

tstring CDLabelsChooser::getDefaultLabel()
{
    const tstring date = todayText();
    AsciiJolietValidator validator;
    tstring label = validator.getValidVolumeLabel(
        Utils::formatted(Utils::StringTable::get(IDS_DEFAULT_LABEL), date));
    if (!isVolumeLabelInUse(label))
        return label;
    // The shorter prefix leaves room for the number: "Ph. 12-15-26 #2" is 15 characters, where
    // "Photos 12-15-26 #2" would be 18 and over the limit of 16.
    label = validator.getValidVolumeLabel(Utils::formatted(Utils::StringTable::get(IDS_SHORT_DEFAULT_LABEL), date));
    makeUniqueVolumeLabel(label, 2, label);
    return label;
}

tstring CDLabelsChooser::getAlbumsDescription(int32_t category, const std::vector<int32_t>& chosenIDs,
                                              const tstring& format)
{
    tstring description = Utils::formatted(format.c_str(), albumsListText(category, chosenIDs));
    if (description.size() > Data::MediasManager::MAX_MEDIA_DESCRIPTION)
        description.resize(Data::MediasManager::MAX_MEDIA_DESCRIPTION);
    return description;
}

bool CDLabelsChooser::chooseLabelAndDescription(int32_t newCategory, const std::vector<int32_t>& newChosenIDs,
                                                tstring& label, tstring& description, const tstring& format)
{
    // An edit to either text keeps both, and the stored choice as well. The first call replaces
    // whatever the caller passed in.
    if (!firstTime && (label != lastLabel || description != lastDescription))
        return false;
    category = newCategory;
    chosenIDs = newChosenIDs;
    label = getDefaultLabel();
    description = getAlbumsDescription(category, chosenIDs, format);
    lastLabel = label;
    lastDescription = description;
    firstTime = false;
    return true;
}

} // namespace BurnCD
