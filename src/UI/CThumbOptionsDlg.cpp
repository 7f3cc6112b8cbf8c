/*
 * Shows the caption and thumbnail size settings as seven check boxes and a combo box, and writes
 * them back to the shared record on apply. onInitPage fills the controls from a copy of the
 * record; onApply reads the controls and changes the record itself, so onInitPage must run first.
 * The two are tied together by position: a box's index and a combo entry's index carry the
 * meaning.
 */
#include "UI/CThumbOptionsDlg.h"

#include "UI/OptionsPageControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Options {

using PageControls::checkBox;

CThumbOptionsDlg::CThumbOptionsDlg() : CPropertyPage(L"Thumbnails") {}

void CThumbOptionsDlg::onInitPage()
{
    _copy = theThumbOptions;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControls::sectionLabel(QStringLiteral("Display:"), this));
    // The order fixes the index in _show, which onApply reads by number: entry 3, for example, is
    // showDimensions in both. Change the two together.
    const std::array<std::pair<const char*, bool>, 7> boxes {{
        {"File &Name", _copy.showFileName},
        {"File T&ype", _copy.showFileType},
        {"File &Size", _copy.showFileSize},
        {"D&imensions", _copy.showDimensions},
        {"Date &Modified", _copy.showDateModified},
        {"Date Ta&ken", _copy.showDateCreated},
        {"&Tags", _copy.showTags},
    }};
    for (size_t i = 0; i < boxes.size(); ++i) {
        _show[i] = checkBox(QString::fromLatin1(boxes[i].first), boxes[i].second, this);
        layout->addWidget(_show[i]);
    }
    layout->addSpacing(12);
    auto* sizeLabel = PageControls::sectionLabel(QStringLiteral("Thumbnails Si&ze:"), this);
    _size = new QComboBox(this);
    sizeLabel->setBuddy(_size);
    // The entries follow the order of THUMBNAIL_SIZES, so a combo index is the stored
    // thumbnailSize. Each string is cut after its first line break: "A\nB" shows as "B".
    for (const auto& size : THUMBNAIL_SIZES)
        _size->addItem(PageControls::text(size.stringId).section(QLatin1Char('\n'), 1));
    // A stored size outside the table falls back to the first entry.
    _size->setCurrentIndex(_copy.thumbnailSize >= 0 && _copy.thumbnailSize < NUM_THUMBNAIL_SIZES ? _copy.thumbnailSize
                                                                                                   : 0);
    layout->addWidget(sizeLabel);
    layout->addWidget(_size, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

bool CThumbOptionsDlg::onApply()
{
    // Only the fields of the page: the sort order stays as the panes left it.
    ThumbOptions& record = theThumbOptions;
    record.showFileName = _show[0]->isChecked();
    record.showFileType = _show[1]->isChecked();
    record.showFileSize = _show[2]->isChecked();
    record.showDimensions = _show[3]->isChecked();
    record.showDateModified = _show[4]->isChecked();
    record.showDateCreated = _show[5]->isChecked();
    record.showTags = _show[6]->isChecked();
    // The combo box reports -1 when nothing is selected; 0 is stored then, which keeps the value a
    // valid index.
    record.thumbnailSize = _size->currentIndex() < 0 ? 0 : _size->currentIndex();
    record.save();
    return true;
}

} // namespace Options
