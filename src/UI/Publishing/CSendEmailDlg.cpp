/*
 * Lets the user choose the size, quality and format of photos sent by email and shows an estimate
 * of the message size. The choices live in _options: readControls copies the controls into it,
 * fillControls writes it back with a fresh estimate, and onChanged does one after the other. The
 * _initialized flag makes onChanged ignore the signals fillControls causes itself. setImages must
 * be called before exec; showSendEmailDlg shows the whole order, from setting the options to
 * copying them out after OK.
 */
#include "UI/Publishing/CSendEmailDlg.h"

#include "Data/DataManager.h"
#include "Data/Revision.h"
#include "Images/ImageUtils.h"
#include "UI/Utils/HelpKey.h"
#include "UI/Utils/ImageSizeCombo.h"
#include "UI/Utils/JpegQualityCombo.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Synchronize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Email {

namespace {

constexpr uint32_t SEND_EMAIL_DLG_HELP_CONTEXT_BASE = 0x20000;

const Utils::UI::ImageSizeItem EMAIL_SIZES[] = {
    {160, 120}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}, {-1, 0}, {-2, 0},
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

CSendEmailDlg::CSendEmailDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(text("Email Options"));
    auto* layout = new QVBoxLayout(this);

    auto* imagesGroup = new QGroupBox(text("Images"), this);
    auto* imagesGrid = new QGridLayout(imagesGroup);
    _size = new QComboBox(imagesGroup);
    _size->setObjectName(QStringLiteral("size"));
    auto* sizeLabel = new QLabel(text("Maximum Image &Size:"), imagesGroup);
    sizeLabel->setBuddy(_size);
    imagesGrid->addWidget(sizeLabel, 0, 0);
    imagesGrid->addWidget(_size, 0, 1);
    imagesGrid->addWidget(new QLabel(text("Pixels"), imagesGroup), 0, 2);
    _quality = new QComboBox(imagesGroup);
    _quality->setObjectName(QStringLiteral("quality"));
    auto* qualityLabel = new QLabel(text("JPEG &Quality:"), imagesGroup);
    qualityLabel->setBuddy(_quality);
    imagesGrid->addWidget(qualityLabel, 1, 0);
    imagesGrid->addWidget(_quality, 1, 1);
    _convertToJpeg = new QCheckBox(text("Convert All Images to &JPEG"), imagesGroup);
    _convertToJpeg->setObjectName(QStringLiteral("convertToJpeg"));
    imagesGrid->addWidget(_convertToJpeg, 2, 0, 1, 3);
    _includeDescriptions = new QCheckBox(text("Include Image &Descriptions"), imagesGroup);
    _includeDescriptions->setObjectName(QStringLiteral("includeDescriptions"));
    imagesGrid->addWidget(_includeDescriptions, 3, 0, 1, 3);
    imagesGrid->setColumnStretch(1, 1);
    layout->addWidget(imagesGroup);

    auto* infoGroup = new QGroupBox(text("Information"), this);
    auto* infoGrid = new QGridLayout(infoGroup);
    _count = new QLabel(infoGroup);
    _count->setObjectName(QStringLiteral("count"));
    infoGrid->addWidget(new QLabel(text("Images:"), infoGroup), 0, 0);
    infoGrid->addWidget(_count, 0, 1);
    _estimate = new QLabel(infoGroup);
    _estimate->setObjectName(QStringLiteral("estimate"));
    infoGrid->addWidget(new QLabel(text("Estimated Email Size:"), infoGroup), 1, 0);
    infoGrid->addWidget(_estimate, 1, 1);
    infoGrid->setColumnStretch(1, 1);
    layout->addWidget(infoGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(text("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(text("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    _applyButton = new QPushButton(text("&Apply"), this);
    _applyButton->setObjectName(QStringLiteral("applyButton"));
    // Keeps Enter with OK when Apply has the focus.
    _applyButton->setAutoDefault(false);
    _helpButton = Utils::UI::makeHelpButton(this, SEND_EMAIL_DLG_HELP_CONTEXT_BASE + IDD, text("Help"));
    for (QPushButton* button : {ok, cancel, _applyButton, _helpButton})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CSendEmailDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSendEmailDlg::reject);
    connect(_applyButton, &QPushButton::clicked, this, &CSendEmailDlg::apply);
    // currentIndexChanged also fires when code changes the index, which is why onChanged checks
    // _initialized. The check boxes use clicked, which setChecked does not emit.
    connect(_size, &QComboBox::currentIndexChanged, this, &CSendEmailDlg::onChanged);
    connect(_quality, &QComboBox::currentIndexChanged, this, &CSendEmailDlg::onChanged);
    connect(_convertToJpeg, &QCheckBox::clicked, this, &CSendEmailDlg::onChanged);
    connect(_includeDescriptions, &QCheckBox::clicked, this, &CSendEmailDlg::onChanged);
}

// Copies the size and file name of each photo, so later estimates need neither the caller's vector
// nor the lock. A null pointer empties the list and makes exec assert; an empty vector is accepted
// and counts as zero images.
void CSendEmailDlg::setImages(const std::vector<Data::Image>* images)
{
    _haveImages = images != nullptr;
    _images.clear();
    if (!images)
        return;
    // Held while the current revisions are read, so the data manager's data is locked for the
    // whole pass and not photo by photo.
    Utils::Synchronize::Lock lock(Data::theDataManager);
    for (const Data::Image& image : *images) {
        const Data::Revision revision = image.getCurrentRevision();
        _images.push_back({QSize(revision.width, revision.height), Utils::pathFromText(image.getFileName())});
    }
}

// Fills the controls with the flag off, then turns it on so that changes made by the user count.
// Apply starts disabled because nothing has been changed yet.
int CSendEmailDlg::exec()
{
    SL_ASSERT(_haveImages);
    _initialized = false;
    fillControls();
    _initialized = true;
    _applyButton->setEnabled(false);
    return QDialog::exec();
}

// Reads the controls once more and saves even if nothing was changed or Apply was pressed before.
void CSendEmailDlg::accept()
{
    readControls();
    _options.save();
    QDialog::accept();
}

// Adds up the expected output size of each photo under the present _options, so readControls has
// to run first for a new choice to count. The two flags decide which controls make sense: the
// quality if some photo goes out as JPEG, the conversion if some file is not JPEG already.
CSendEmailDlg::Estimate CSendEmailDlg::estimate() const
{
    Estimate result;
    // The sum starts at 1024 bytes, so a list without photos shows 1 KB.
    result.bytes = 1024;
    for (const ImageFacts& image : _images) {
        QSize outSize;
        ImageFileFormat outFormat = FMT_UNCHANGED;
        int64_t bytes = 0;
        ImageUtils::getOutputSizeAndFormat(image.size.width(), image.size.height(), image.fileName,
                                           _options.options, outSize, outFormat, bytes);
        result.bytes += bytes;
        result.someSentAsJpeg = result.someSentAsJpeg || outFormat == FMT_JPEG;
        ImageFileFormat fileFormat = FMT_UNCHANGED;
        // A file whose format cannot be determined counts as not JPEG, which leaves the conversion
        // available.
        if (!ImageUtils::getFileFormat(image.fileName, fileFormat) || fileFormat != FMT_JPEG)
            result.someFileNotJpeg = true;
    }
    return result;
}

// Rounds up to whole kilobytes: 1024 bytes give 1 KB, 1025 give 2 KB, and 0 stays 0.
QString CSendEmailDlg::formatKilobytes(int64_t bytes)
{
    return QString::fromStdWString(Utils::formatNumber((bytes + 1023) / 1024)) + QStringLiteral(" KB");
}

void CSendEmailDlg::fillControls()
{
    // The filling itself is no change of the user's.
    const bool wasInitialized = _initialized;
    // The old value is put back at the end instead of true, because exec calls this with the flag
    // still off and onChanged with it on.
    _initialized = false;
    // The entries are added only once. When onChanged calls, the selection is already the one
    // readControls has just read.
    if (_size->count() == 0)
        Utils::UI::fillImageSizeCombo(*_size, EMAIL_SIZES, _options.options);
    // The first pass adds the presets; later passes only move the selection to the preset nearest
    // to the stored quality.
    if (_quality->count() == 0)
        ImageUtils::fillJpegQualityCombo(*_quality, _options.options.formatSpec.jpegQuality);
    else
        _quality->setCurrentIndex(ImageUtils::nearestJpegQualityPreset(_options.options.formatSpec.jpegQuality));
    _convertToJpeg->setChecked(_options.options.formatSpec.fileFormat == FMT_JPEG);
    _includeDescriptions->setChecked(_options.includeDescriptions);
    _count->setText(QString::number(_images.size()));
    const Estimate estimated = estimate();
    _estimate->setText(formatKilobytes(estimated.bytes));
    // Follows the estimate just made, so ticking the conversion can enable the quality in the same
    // pass.
    _quality->setEnabled(estimated.someSentAsJpeg);
    _convertToJpeg->setEnabled(estimated.someFileNotJpeg);
    _initialized = wasInitialized;
}

// Disabled controls are read too, so their values stay in _options while they have no effect.
void CSendEmailDlg::readControls()
{
    Utils::UI::getSelectedImageSize(*_size, _options.options);
    _options.options.formatSpec.jpegQuality = ImageUtils::getJpegQualityFromCombo(*_quality);
    _options.options.formatSpec.fileFormat = _convertToJpeg->isChecked() ? FMT_JPEG : FMT_UNCHANGED;
    _options.includeDescriptions = _includeDescriptions->isChecked();
}

// Reading comes before filling: the other way round, fillControls would reset the check boxes to
// the old options and lose the user's click.
void CSendEmailDlg::onChanged()
{
    if (!_initialized)
        return;
    readControls();
    fillControls();
    _applyButton->setEnabled(true);
}

// Saves like accept but leaves the dialog open, and Apply stays disabled until the next change.
void CSendEmailDlg::apply()
{
    readControls();
    _options.save();
    // A disabled widget cannot keep the focus, so it is handed to Help before Apply is disabled.
    if (_applyButton->hasFocus())
        _helpButton->setFocus();
    _applyButton->setEnabled(false);
}

// The caller's options are assigned only after OK. The vector is read during setImages and is not
// needed while the dialog runs.
bool showSendEmailDlg(EmailOptions& options, const std::vector<Data::Image>& images, QWidget* parent)
{
    CSendEmailDlg dialog(parent);
    dialog.setOptions(options);
    dialog.setImages(&images);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options = dialog.options();
    return true;
}

} // namespace Email
