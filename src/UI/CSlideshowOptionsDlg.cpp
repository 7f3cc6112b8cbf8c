/*
 * Fills check boxes and number boxes from theSlideshowOptions, and writes them back and saves the
 * record on apply. Applying only marks the page as changed; the destructor then tells the viewer,
 * once however often the page was applied. onApply reads the controls, so onInitPage must have run
 * before it.
 */
#include "UI/CSlideshowOptionsDlg.h"

#include "Options/SlideshowOptions.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/OptionsPageControls.h"
#include "UI/Utils/AcceleratedSpinBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Options {

using PageControls::checkBox;
using Utils::UI::AcceleratedSpinBox;

CSlideshowOptionsDlg::CSlideshowOptionsDlg() : CPropertyPage(L"Slideshow") {}

CSlideshowOptionsDlg::~CSlideshowOptionsDlg()
{
    // A page closed without applying leaves the viewer untouched, and the pointer is null when
    // there is no viewer to tell.
    if (_changed && Slideshow::theSlideshowViewer != nullptr)
        Slideshow::theSlideshowViewer->applyOptions();
}

void CSlideshowOptionsDlg::onInitPage()
{
    const SlideshowOptions copy = theSlideshowOptions;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControls::sectionLabel(QStringLiteral("Display:"), this));
    _descriptions = checkBox(QStringLiteral("&Descriptions"), copy.showImageDescriptions, this);
    _filenames = checkBox(QStringLiteral("&Filenames"), copy.showFilenames, this);
    _albumNotes = checkBox(QStringLiteral("Al&bum Notes"), copy.showAlbumNotes, this);
    layout->addWidget(_descriptions);
    layout->addWidget(_filenames);
    layout->addWidget(_albumNotes);

    _fontSize = new AcceleratedSpinBox(MIN_FONT_SIZE, MAX_FONT_SIZE, 3, this);
    _fontSize->setValue(copy.fontSize);
    _delay = new AcceleratedSpinBox(MIN_DELAY, MAX_DELAY, 4, this);
    _delay->setValue(copy.playDelay);
    auto* fontLabel = new QLabel(QStringLiteral("Font &Size:"), this);
    // The buddy makes the label's Alt+S move the focus to the box, since a label takes no input
    // itself.
    fontLabel->setBuddy(_fontSize);
    auto* delayLabel = new QLabel(QStringLiteral("&Image Delay:"), this);
    delayLabel->setBuddy(_delay);
    auto* grid = new QGridLayout;
    grid->addWidget(fontLabel, 0, 0);
    grid->addWidget(_fontSize, 0, 1);
    grid->addWidget(delayLabel, 1, 0);
    grid->addWidget(_delay, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Seconds"), this), 1, 2);
    // Column 3 holds nothing and takes the spare width, so the boxes and the word Seconds stay
    // together on the left.
    grid->setColumnStretch(3, 1);
    layout->addSpacing(12);
    layout->addLayout(grid);
    _repeat = checkBox(QStringLiteral("&Repeat Slideshow"), copy.repeatPlay, this);
    layout->addWidget(_repeat);
    layout->addStretch(1);
}

bool CSlideshowOptionsDlg::onApply()
{
    // The navigation bar and play mode stay as the slideshow left them.
    SlideshowOptions& record = theSlideshowOptions;
    record.showImageDescriptions = _descriptions->isChecked();
    record.showFilenames = _filenames->isChecked();
    record.showAlbumNotes = _albumNotes->isChecked();
    record.fontSize = _fontSize->readValue();
    record.playDelay = _delay->readValue();
    record.repeatPlay = _repeat->isChecked();
    record.save();
    // Set last, so a save that throws does not mark the page as changed.
    _changed = true;
    return true;
}

} // namespace Options
