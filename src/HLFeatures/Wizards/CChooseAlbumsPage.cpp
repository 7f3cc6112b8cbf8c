/*
 * Lets the user pick every album, the current one or those ticked in a tree, and turns the pick
 * into a set of album IDs. The controls hold the choice while the page is open; saveControls()
 * resolves it into IDs when the page is left in either direction, and loadControls() puts the
 * category and the shoebox box back. The current album comes from a source shared by all these
 * pages, read once while a page is constructed. That source therefore has to be set before the
 * page is built.
 */
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "HLFeatures/Wizards/WizardFrame.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "Utils/Exceptions.h"
#include "Utils/Utils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr uint32_t IDS_CHOOSE_ALBUMS = 7001;
constexpr uint32_t IDS_ALL_ALBUMS = 7004;
constexpr uint32_t IDS_CURRENT_ALBUM = 7005;
constexpr uint32_t IDS_SELECTED_ALBUMS = 7006;
constexpr uint32_t IDS_INCLUDE_SHOEBOXES = 7009;
constexpr uint32_t IDS_SELECT_ONE_ALBUM = 7010;

using ::Utils::UI::text;

// A static inside a function exists from its first use, so the source can be set at any point of
// the program's start.
std::function<int32_t()>& currentAlbumSource()
{
    static std::function<int32_t()> source;
    return source;
}

// The album the main window shows, when it still exists.
int32_t readCurrentAlbum()
{
    // Calling an empty std::function throws, so a program that set no source simply has no current
    // album.
    if (!currentAlbumSource())
        return Data::INVALID_ID;
    const int32_t sectionID = currentAlbumSource()();
    if (sectionID == Data::INVALID_ID || !Data::theDataManager.sectionExists(sectionID))
        return Data::INVALID_ID;
    return sectionID;
}

// "All albums" and "Current album" both come through here and differ just in the section they
// start from.
void addSectionTree(Data::IDSet& set, int32_t sectionID)
{
    std::vector<int32_t> ids;
    Data::theDataManager.getSectionTree(sectionID, ids);
    set.insert(ids.begin(), ids.end());
}

} // namespace

// Pages that already exist keep the album they read when they were built.
void CChooseAlbumsPage::setCurrentAlbumSource(std::function<int32_t()> source)
{
    currentAlbumSource() = std::move(source);
}

CChooseAlbumsPage::CChooseAlbumsPage(uint32_t captionId, uint32_t helpContext, uint32_t subtitleId,
                                     uint32_t labelId, bool offerShoeboxCheckBox, bool lastPage, QWidget* parent)
    : QWizardPage(parent), tree(new AlbumsTreeCtrl(this, true, true)), labelText(new QLabel(this)),
      radios {new QRadioButton(text(IDS_ALL_ALBUMS), this), new QRadioButton(this),
              new QRadioButton(text(IDS_SELECTED_ALBUMS), this)},
      shoeboxBox(new QCheckBox(text(IDS_INCLUDE_SHOEBOXES), this)), helpContext(helpContext),
      currentAlbum(readCurrentAlbum())
{
    setTitle(text(IDS_CHOOSE_ALBUMS));
    if (captionId != 0)
        setWindowTitle(text(captionId));
    if (subtitleId != 0)
        setSubTitle(text(subtitleId));
    WizardFrame::setHelpContext(this, helpContext);
    setFinalPage(lastPage);

    labelText->setText(labelId != 0 ? text(labelId) : QString());
    Utils::UI::makeFontBold(labelText);
    Utils::UI::makeFontBold(shoeboxBox);
    shoeboxBox->setVisible(offerShoeboxCheckBox);

    tree->create(this, TREE_ID);
    tree->setMinimumHeight(160);
    auto* treeFrame = new QFrame(this);
    treeFrame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(treeFrame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(tree);

    // The name of the current album is shown as written: "&" doubled.
    tstring name;
    // A radio button takes a single "&" as the mark of a shortcut key: "R&B" would show without it
    // and underline the B, while "R&&B" shows as "R&B". Without a current album the name stays
    // empty and the radio is disabled below.
    if (currentAlbum != Data::INVALID_ID)
        name = Utils::escapeAmpersands(Data::theDataManager.getSection(currentAlbum)->getName());
    radios[ChooseAlbumsOptions::CURRENT_ALBUM]->setText(
        QString::fromStdWString(Utils::formatted(Utils::StringTable::get(IDS_CURRENT_ALBUM), name)));
    radios[ChooseAlbumsOptions::CURRENT_ALBUM]->setEnabled(currentAlbum != Data::INVALID_ID);

    auto* group = new QButtonGroup(this);
    // The button ID, the place in the array and the album category are the same number, which
    // loadControls() and checkedCategory() depend on.
    for (int category = 0; category < 3; ++category)
        group->addButton(radios[category], category);
    // The signal comes for the radio going off as well as for the one going on; enableTree() reads
    // the radio itself, so the extra call does no harm.
    connect(group, &QButtonGroup::idToggled, this, [this](int, bool) { enableTree(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labelText);
    for (QRadioButton* radio : radios)
        layout->addWidget(radio);
    layout->addWidget(treeFrame, 1);
    layout->addWidget(shoeboxBox);
    loadControls();
}

CChooseAlbumsPage::~CChooseAlbumsPage() = default;

// The caller's chosen albums are not taken over: the set is emptied and filled anew by
// saveControls(). The ticks in the tree are not touched here.
void CChooseAlbumsPage::setOptions(const ChooseAlbumsOptions& newOptions)
{
    options.albumsCategory = newOptions.albumsCategory;
    options.includeShoeboxes = newOptions.includeShoeboxes;
    options.chosenAlbums.clear();
    // Without an album on show, "Current album" reads as every album; the
    // stored choice is left as it is until the wizard is finished.
    if (options.albumsCategory == ChooseAlbumsOptions::CURRENT_ALBUM && currentAlbum == Data::INVALID_ID)
        options.albumsCategory = ChooseAlbumsOptions::ALL_ALBUMS;
    loadControls();
}

void CChooseAlbumsPage::loadControls()
{
    // Keeps a stored category inside the array of three radios: 7 selects the last one and -1 the
    // first.
    const int category = std::clamp<int>(options.albumsCategory, 0, 2);
    radios[category]->setChecked(true);
    shoeboxBox->setChecked(options.includeShoeboxes);
    // Called directly because checking a radio that is already checked sends no signal.
    enableTree();
}

void CChooseAlbumsPage::enableTree()
{
    tree->setEnabled(radios[ChooseAlbumsOptions::SELECTED_ALBUMS]->isChecked());
}

// The fallback covers the case of no checked radio and gives the widest choice.
int CChooseAlbumsPage::checkedCategory() const
{
    for (int category = 0; category < 3; ++category) {
        if (radios[category]->isChecked())
            return category;
    }
    return ChooseAlbumsOptions::ALL_ALBUMS;
}

// When the user comes back to the page, this shows the category and shoebox choice saved as it was
// left.
void CChooseAlbumsPage::initializePage()
{
    loadControls();
}

// Builds the new choice in a local record and moves it into the options at the very end, so a
// refused page leaves the earlier options whole. `forward` decides whether an empty selection is
// refused.
bool CChooseAlbumsPage::saveControls(bool forward)
{
    ChooseAlbumsOptions taken;
    taken.albumsCategory = checkedCategory();
    taken.includeShoeboxes = shoeboxBox->isChecked();
    switch (taken.albumsCategory) {
    case ChooseAlbumsOptions::ALL_ALBUMS:
        addSectionTree(taken.chosenAlbums, Data::theDataManager.getRootSectionID());
        break;
    case ChooseAlbumsOptions::CURRENT_ALBUM:
        // The disabled radio and the swap to all albums in setOptions() keep this case from being
        // chosen without a current album.
        SL_ASSERT(currentAlbum != Data::INVALID_ID);
        addSectionTree(taken.chosenAlbums, currentAlbum);
        break;
    default: {
        std::set<int32_t> ticked;
        tree->getCheckedSections(ticked);
        // Going back with nothing ticked is accepted and stores an empty set; going forward shows
        // the message and stays on the page.
        if (forward && ticked.empty()) {
            Utils::UI::MessageBoxService::show(title().toStdWString(), Utils::StringTable::load(IDS_SELECT_ONE_ALBUM),
                                               Utils::UI::MessageIcon::Exclamation);
            tree->setFocus();
            return false;
        }
        taken.chosenAlbums.insert(ticked.begin(), ticked.end());
        break;
    }
    }
    // The whole record is replaced, so albums from an earlier category do not linger in the set.
    options = std::move(taken);
    return true;
}

bool CChooseAlbumsPage::validatePage()
{
    return saveControls(true);
}

void CChooseAlbumsPage::cleanupPage()
{
    // Going back keeps the choice as it stands, unchecked.
    saveControls(false);
}
