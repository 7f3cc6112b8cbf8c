/*
 * Checks the texts proposed for a new disc: a volume label that no known medium bears yet, and a
 * description naming the exported albums. The fixture fills the shared media and data managers,
 * and the functions under test look up known labels and albums there. The chooser adds a memory on
 * top: it gets back the label and description it proposed earlier and proposes anew as long as
 * they come back unchanged.
 */
#include "BurnCD/CDLabelsChooser.h"
#include "BurnCD/VolumeLabels.h"

#include "BurnTestSupport.h"
#include "Data/Media.h"
#include "Data/Section.h"

#include <QDate>

namespace {

using BurnCD::CDLabelsChooser;
using BurnCD::makeUniqueVolumeLabel;

class LabelsTest : public Testing::BurnTest {
protected:
    void addMedium(const tstring& label)
    {
        Data::Media media;
        media.volumeLabel = label;
        media.driveType = 5;
        media.description = L"disc";
        // Each medium gets a root path of its own, counted from /media/disc1/.
        media.rootPath = L"/media/disc" + std::to_wstring(++added) + L"/";
        Data::theMediasManager.addMedia(media);
    }
    int added = 0;
    int32_t album(const tstring& name, int32_t parent = 0)
    {
        // A parent of 0 stands for the root section, so album(name) makes a top-level album.
        if (parent == 0)
            parent = Data::theDataManager.getRootSectionID();
        return Data::theDataManager.createSection(name, parent, Data::INVALID_ID)->getID();
    }
};

TEST_F(LabelsTest, UniqueLabelsNumberTheKnownOnes)
{
    // "Trip" and "TRIP #2" take the first two numbers, so "trip" becomes "trip #3". A label holds
    // 16 characters and the number counts among them: "Seventeen letterz" keeps 13 and gains "
    // #2". "Seventeen letters" is merely cut by one, and the cut alone counts as a change, since
    // the shorter label matches no known one.
    addMedium(L"Trip");
    addMedium(L"TRIP #2");
    addMedium(L"Seventeen letters");
    struct Case {
        tstring label;
        int start;
        tstring expected;
        bool changed;
    };
    const Case cases[] = {
        {L"Holiday", 1, L"Holiday", false},
        {L"trip", 1, L"trip #3", true}, // letter case does not make a label new
        {L"Holiday", 2, L"Holiday #2", true},
        {L"Seventeen letterz", 2, L"Seventeen let #2", true},
        {L"Seventeen letters", 1, L"Seventeen letter", true},
    };
    for (const Case& c : cases) {
        tstring result;
        EXPECT_EQ(makeUniqueVolumeLabel(c.label, c.start, result), c.changed) << c.label;
        EXPECT_EQ(result, c.expected) << c.label;
    }
    tstring result;
    EXPECT_THROW(makeUniqueVolumeLabel(L"Trip", 1000, result), Utils::Exceptions::AssertException);
}

TEST_F(LabelsTest, DefaultLabelFromTheShortDate)
{
    EXPECT_EQ(CDLabelsChooser::getDefaultLabel(), L"Photos 5_1_2007");
    addMedium(L"Photos 5_1_2007");
    // "Photos 5_1_2007" has 15 characters, so " #2" would make 18. The shorter "Ph." brings the
    // numbered label back to 15 and keeps the date whole.
    EXPECT_EQ(CDLabelsChooser::getDefaultLabel(), L"Ph. 5_1_2007 #2");
    addMedium(L"Ph. 5_1_2007 #2");
    EXPECT_EQ(CDLabelsChooser::getDefaultLabel(), L"Ph. 5_1_2007 #3");
}

TEST_F(LabelsTest, TodaysLabelHoldsTheWholeDate)
{
    // With the fixed date text taken away, the label has to follow the real clock. The search
    // below starts at 7, just past "Photos ".
    CDLabelsChooser::setDateTextForTests(nullptr);
    const tstring label = CDLabelsChooser::getDefaultLabel();
    const QDate today = QDate::currentDate();
    EXPECT_LE(label.size(), 16u);
    EXPECT_EQ(label.rfind(L"Photos ", 0), 0u) << label;
    for (const QString& part : {today.toString(QStringLiteral("dd")), today.toString(QStringLiteral("MM")),
                                today.toString(QStringLiteral("yy"))})
        EXPECT_NE(label.find(part.toStdWString(), 7), tstring::npos) << label << " lacks " << part.toStdString();
}

TEST_F(LabelsTest, AlbumsDescription)
{
    const int32_t a = album(L"Alps"), b = album(L"Beach"), c = album(L"City"), d = album(L"Dunes"),
                  e = album(L"Estuary");
    const int32_t f = album(L"Family");
    const int32_t f1 = album(L"Birthdays", f), f2 = album(L"Weddings", f);
    const int32_t f2a = album(L"Anna", f2);
    const tstring format = L"Exported %s";
    struct Case {
        const char* name;
        int32_t category;
        std::vector<int32_t> chosen;
        tstring expected;
    };
    // Five albums passed in reverse come out in order, three by name and the rest as dots. A
    // parent stands for its whole branch when every album below it is chosen; without "Anna" the
    // branch has a gap, so each chosen album is named.
    const Case cases[] = {
        {"all the albums", CDLabelsChooser::ALL_ALBUMS, {a}, L"Exported all the albums"},
        {"five albums", CDLabelsChooser::SELECTED_ALBUMS, {e, d, c, b, a},
         L"Exported \"Alps\", \"Beach\", \"City\", ..."},
        {"a fully chosen branch", CDLabelsChooser::CURRENT_ALBUM, {f, f1, f2, f2a}, L"Exported \"Family\""},
        {"a branch with a gap", CDLabelsChooser::SELECTED_ALBUMS, {f, f1, f2}, L"Exported \"Family\", \"Birthdays\", \"Weddings\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDLabelsChooser::getAlbumsDescription(c.category, c.chosen, format), c.expected) << c.name;
    // At most 255 characters.
    EXPECT_EQ(CDLabelsChooser::getAlbumsDescription(CDLabelsChooser::ALL_ALBUMS, {}, tstring(300, L'x') + L"%s").size(),
              255u);
}

TEST_F(LabelsTest, ChooserKeepsWhatTheUserEdited)
{
    const int32_t a = album(L"Alps");
    CDLabelsChooser chooser;
    tstring label, description;
    EXPECT_TRUE(chooser.chooseLabelAndDescription(CDLabelsChooser::SELECTED_ALBUMS, {a}, label, description,
                                                  L"Exported %s"));
    EXPECT_EQ(label, L"Photos 5_1_2007");
    EXPECT_EQ(description, L"Exported \"Alps\"");
    // Unedited: proposed afresh (the choice changed meanwhile).
    EXPECT_TRUE(chooser.chooseLabelAndDescription(CDLabelsChooser::ALL_ALBUMS, {}, label, description,
                                                  L"Exported %s"));
    EXPECT_EQ(description, L"Exported all the albums");
    // Edited: kept.
    label = L"Mine";
    // Editing the label alone also keeps the description, although the choice is back to "Alps".
    // False tells that nothing was proposed.
    EXPECT_FALSE(chooser.chooseLabelAndDescription(CDLabelsChooser::SELECTED_ALBUMS, {a}, label, description,
                                                   L"Exported %s"));
    EXPECT_EQ(label, L"Mine");
    EXPECT_EQ(description, L"Exported all the albums");
}

} // namespace
