/*
 * Runs the print window. The widgets are filled from the window's own copy of the print options
 * and read back into it, and each preview runs the document against a preview controller. After
 * the first fill, saveControls comes before each loadControls, or the user's edits would be
 * overwritten. The constructor draws no page: the first paint of PreviewWidget asks for one, and
 * from then on resizing, changed options and late thumbnails redraw it. Only Apply and Print store
 * the options. The window sends no job itself; once accepted, it leaves its document to the
 * caller.
 */
#include "UI/Print/CPrintDlg.h"

#include "Data/MediasManager.h"
#include "Images/MiscUIUtils.h"
#include "Print/PrinterSettings.h"
#include "UI/Print/PrinterDialogs.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/DiskValidator.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Print {

namespace {

constexpr uint32_t HELP_CONTEXT = 0x20000 + 250;
constexpr uint32_t IDS_WINDOW_WARNING = 190;
constexpr uint32_t IDS_BUTTON_CANCEL = 192;
constexpr uint32_t IDS_CANNOT_PRINT_PHOTOS = 13585;
constexpr uint32_t IDS_NAMES_AND_MORE = 13586;
constexpr uint32_t IDS_PRINT_THE_OTHERS = 13587;
constexpr uint32_t IDS_PRINT = 13588;
// Names listed under the preview, and in the question before the job.
constexpr size_t NAMES_SHOWN = 5;
constexpr size_t NAMES_ASKED = 15;

// "a.jpg, b.jpg and 3 more"
tstring listNames(const std::vector<PhotosPrintDocument::UnprintablePhoto>& photos, size_t shown,
                  const tstring& separator)
{
    // With seven photos and shown at 5, the first five names are joined, and the "more" text gets
    // that list and the number 2. With five or fewer the plain list comes back, and with no photos
    // an empty string.
    tstring names;
    for (size_t i = 0; i < std::min(shown, photos.size()); ++i)
        names += (i > 0 ? separator : tstring()) + photos[i].fileName;
    if (photos.size() > shown)
        names = Utils::formatted(Utils::StringTable::get(IDS_NAMES_AND_MORE), names, int(photos.size() - shown));
    return names;
}

using ::Utils::UI::text;

// A line that says what will not print, in red that reads on the window's
// colour, light or dark; hidden while it has nothing to say.
QLabel* warningLabel()
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // Lightness runs from 0 to 255. A window colour of 50 counts as dark and gets the pale red,
    // one of 240 gets the deep red. The choice is made once, when the label is built.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::WindowText, dark ? QColor(255, 128, 128) : QColor(176, 0, 0));
    label->setPalette(palette);
    // The explicit hide matters: Qt shows a child together with its window unless the child was
    // hidden by a call, and an empty line would then take up room in the layout.
    label->setVisible(false);
    return label;
}

} // namespace

// The page, centred with a shadow on the window's colour.
class CPrintDlg::PreviewWidget : public QWidget {
public:
    explicit PreviewWidget(CPrintDlg& dialog) : QWidget(&dialog), _dialog(dialog)
    {
        setMinimumSize(260, 300);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        // The first page is drawn once the window is on the screen: it may
        // take a while for a large album, and the window shows at once.
        if (!_dialog.previewed && !_firstPageAsked) {
            // More paints may come before the queued call runs, and the flag keeps them from
            // queuing it again. The call tests previewed once more because an option change may
            // have drawn the page in between.
            _firstPageAsked = true;
            QTimer::singleShot(0, &_dialog, [this] {
                if (!_dialog.previewed)
                    _dialog.refreshPreview();
            });
        }
        const QImage& page = _dialog.pageBmp;
        if (page.isNull())
            return;
        // The image is held in device pixels: at a ratio of 2, an image of 600 by 800 covers 300
        // by 400 here. In a widget 400 wide, x is then (400 - 300) / 2 = 50.
        const QSize size = page.deviceIndependentSize().toSize();
        const int x = (width() - size.width()) / 2;
        const int y = (height() - size.height()) / 2;
        Utils::UI::drawShadow(painter, palette().color(QPalette::Shadow), x, y, size.width(), size.height(), 5, 2);
        painter.drawImage(QRect(QPoint(x, y), size), page);
    }
    void resizeEvent(QResizeEvent*) override
    {
        // Before the first preview there is no page to fit, and the resizes that come while the
        // window opens must not draw one early.
        if (_dialog.previewed)
            _dialog.refreshPreview();
    }

private:
    CPrintDlg& _dialog;
    bool _firstPageAsked = false;
};

// Needs photos, an album or both. The stored options are copied, so edits stay in this window
// until they are saved; the printer settings are the caller's object, changed in place, and must
// outlive the window. The order of steps matters: buildControls makes the widgets that
// loadControls fills and enableControls switches, and the document has its photos before the
// unprintable ones are listed.
CPrintDlg::CPrintDlg(std::vector<Data::Image> chosen, int32_t section, const PrintOptions& stored,
                     PrinterSettings& printerSettings, QWidget* parent)
    : QDialog(parent), images(std::move(chosen)), sectionID(section), options(stored), settings(printerSettings)
{
    SL_ASSERT(!images.empty() || sectionID != Data::INVALID_ID);
    // The stored choice is overruled: the window opens on the chosen photos when there are some,
    // otherwise on the album.
    options.printWhat = images.empty() ? PrintOptions::PRINT_ENTIRE_ALBUM : PrintOptions::PRINT_SELECTED_PHOTOS;
    setWindowTitle(text(2400));
    buildControls();
    loadControls();
    enableControls();
    Data::theMediasManager.refreshMedias();
    document.setOptions(options);
    document.setItems(images, sectionID);
    Data::theDataManager.addObserver(this);
    showUnprintablePhotos();
    refreshPrinterStatus();
    initialized = true;
    // With a valid printer, enableControls has switched on Apply along with the rest, so it is
    // switched off again here, afterwards.
    setModified(false);
    // No page yet: Print waits for the first preview (see PreviewWidget).
    printButton->setEnabled(false);
}

CPrintDlg::~CPrintDlg()
{
    // Pairs with addObserver in the constructor. It comes while the members still exist, since
    // onImageChanged reads the document.
    Data::theDataManager.removeObserver(this);
}

void CPrintDlg::onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>&,
                               ThumbnailState state,
                               const QImage*, const std::vector<int32_t>*)
{
    // Only a thumbnail that was made, or one of the two failures, can alter which photos are
    // unprintable; news of other states is dropped.
    if (state != THUMBNAIL_OK && state != THUMBNAIL_FAILED_INVALID_FILE && state != THUMBNAIL_MISSING_NO_FILE)
        return;
    if (!document.holdsPhoto(image.imageID))
        return;
    // Told with the catalogue's lock held: the window looks once the
    // change is through, and never into a run.
    QTimer::singleShot(0, this, [this, imageID = image.imageID] {
        // The id was captured by value because the image is only lent for the length of the
        // notification. A false from recheckPhoto ends it here, with no redraw. As the window is
        // the timer's context, Qt drops the call if the window is destroyed first.
        if (document.isPrinting() || !document.recheckPhoto(imageID))
            return;
        showUnprintablePhotos();
        if (previewed && isVisible())
            refreshPreview();
    });
}

// Widgets made without a parent pass to the window when its layouts take them in, and are deleted
// with it. The signals are connected before loadControls first runs, so filling the widgets has to
// avoid setting off the handlers.
void CPrintDlg::buildControls()
{
    auto* printGroup = new QGroupBox(QStringLiteral("Print"));
    selectedPhotos = new QRadioButton(QStringLiteral("Selected &Photos"));
    entireAlbum = new QRadioButton(QStringLiteral("&Entire Album"));
    // The index in this array is also the value of options.layout and the page number in
    // settingsPages. A new layout must take the same place in all three, and the clamps to 0..2 in
    // loadControls must grow with it.
    layouts[0] = new QRadioButton(QStringLiteral("&Contact Sheet"));
    layouts[1] = new QRadioButton(QStringLiteral("&Individual Photos"));
    layouts[2] = new QRadioButton(QStringLiteral("Printed Al&bum"));
    auto* whatBox = new QWidget;
    auto* whatLayout = new QVBoxLayout(whatBox);
    whatLayout->setContentsMargins(0, 0, 0, 0);
    whatLayout->addWidget(selectedPhotos);
    whatLayout->addWidget(entireAlbum);
    auto* layoutBox = new QWidget;
    auto* layoutLayout = new QVBoxLayout(layoutBox);
    layoutLayout->setContentsMargins(0, 0, 0, 0);
    for (QRadioButton* button : layouts)
        layoutLayout->addWidget(button);
    auto* printLayout = new QHBoxLayout(printGroup);
    printLayout->addWidget(whatBox);
    printLayout->addWidget(layoutBox);

    settingsPages = new QStackedWidget;
    // Contact sheet.
    auto* sheetGroup = new QGroupBox(QStringLiteral("Contact Sheet Se&ttings"));
    photosPerRow = new QSpinBox;
    photosPerRow->setRange(0, 9);
    sheetTitles = new QCheckBox(QStringLiteral("Album Titles"));
    sheetDescription = new QCheckBox(QStringLiteral("Description"));
    sheetDate = new QCheckBox(QStringLiteral("Date"));
    sheetFilename = new QCheckBox(QStringLiteral("Filename"));
    auto* sheetForm = new QFormLayout(sheetGroup);
    sheetForm->addRow(QStringLiteral("Photos Per Row:"), photosPerRow);
    sheetForm->addRow(sheetTitles);
    auto* sheetProperties = new QGroupBox(QStringLiteral("Photo P&roperties"));
    auto* sheetPropertiesLayout = new QVBoxLayout(sheetProperties);
    for (QCheckBox* box : {sheetDescription, sheetDate, sheetFilename})
        sheetPropertiesLayout->addWidget(box);
    sheetForm->addRow(sheetProperties);
    settingsPages->addWidget(sheetGroup);
    // Individual photos.
    auto* photosGroup = new QGroupBox(QStringLiteral("Individual Photos Se&ttings"));
    photoSizes = new QComboBox;
    // The rows follow PHOTO_SIZES, so a row number is an index into that table; loadControls and
    // saveControls rely on it.
    for (int i = 0; i < PHOTO_SIZES_COUNT; ++i)
        photoSizes->addItem(QString::fromStdWString(getPhotoSizeText(PHOTO_SIZES[i])));
    cropToFit = new QCheckBox(QStringLiteral("Crop Photos To Fit"));
    copiesPerPhoto = new QSpinBox;
    copiesPerPhoto->setRange(0, 9);
    auto* photosForm = new QFormLayout(photosGroup);
    photosForm->addRow(QStringLiteral("Photo Sizes:"), photoSizes);
    photosForm->addRow(cropToFit);
    photosForm->addRow(QStringLiteral("Copies Per Photo:"), copiesPerPhoto);
    settingsPages->addWidget(photosGroup);
    // Printed album.
    auto* albumGroup = new QGroupBox(QStringLiteral("Printed Album Se&ttings"));
    albumTitles = new QCheckBox(QStringLiteral("Album Titles"));
    albumNotes = new QCheckBox(QStringLiteral("Album Notes"));
    albumDescription = new QCheckBox(QStringLiteral("Description"));
    albumDate = new QCheckBox(QStringLiteral("Date"));
    albumFilename = new QCheckBox(QStringLiteral("Filename"));
    albumPhotoNotes = new QCheckBox(QStringLiteral("Notes"));
    auto* albumLayout = new QVBoxLayout(albumGroup);
    albumLayout->addWidget(albumTitles);
    albumLayout->addWidget(albumNotes);
    auto* albumProperties = new QGroupBox(QStringLiteral("Photo P&roperties"));
    auto* albumPropertiesLayout = new QVBoxLayout(albumProperties);
    for (QCheckBox* box : {albumDescription, albumDate, albumFilename, albumPhotoNotes})
        albumPropertiesLayout->addWidget(box);
    albumLayout->addWidget(albumProperties);
    settingsPages->addWidget(albumGroup);

    auto* footerGroup = new QGroupBox(QStringLiteral("&Footer"));
    footerPageNumbers = new QCheckBox(QStringLiteral("Page Numbers"));
    footerDate = new QCheckBox(QStringLiteral("Date"));
    auto* footerLayout = new QHBoxLayout(footerGroup);
    footerLayout->addWidget(footerPageNumbers);
    footerLayout->addWidget(footerDate);

    auto* left = new QVBoxLayout;
    left->addWidget(printGroup);
    left->addWidget(settingsPages);
    left->addWidget(footerGroup);
    left->addStretch();

    preview = new PreviewWidget(*this);
    previousPage = new QToolButton;
    previousPage->setIcon(QIcon::fromTheme(QStringLiteral("go-previous")));
    nextPage = new QToolButton;
    nextPage->setIcon(QIcon::fromTheme(QStringLiteral("go-next")));
    pageLine = new QLabel;
    pageLine->setAlignment(Qt::AlignCenter);
    pageLine->setWordWrap(true);
    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(previousPage);
    pageRow->addWidget(pageLine, 1);
    pageRow->addWidget(nextPage);
    unprintableLine = warningLabel();
    auto* printerGroup = new QGroupBox(QStringLiteral("Printer"));
    printerName = new QLabel;
    printerStatus = warningLabel();
    paperSize = new QLabel;
    orientation = new QLabel;
    pageSetup = new QPushButton(QStringLiteral("Page Set&up..."));
    auto* printerForm = new QFormLayout(printerGroup);
    printerForm->addRow(printerName);
    printerForm->addRow(printerStatus);
    printerForm->addRow(QStringLiteral("Paper Size:"), paperSize);
    printerForm->addRow(QStringLiteral("Orientation:"), orientation);
    printerForm->addRow(pageSetup);
    auto* right = new QVBoxLayout;
    right->addWidget(preview, 1);
    right->addLayout(pageRow);
    right->addWidget(unprintableLine);
    right->addWidget(printerGroup);

    auto* buttons = new QDialogButtonBox;
    printButton = buttons->addButton(QStringLiteral("Print..."), QDialogButtonBox::AcceptRole);
    printButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    applyButton = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns, 1);
    main->addWidget(buttons);
    resize(820, 600);

    // The button box's accepted signal is left unconnected: onPrint calls accept itself, after the
    // print dialog and the question about unprintable photos, so cancelling either leaves the
    // window open.
    connect(printButton, &QPushButton::clicked, this, [this] { onPrint(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, [this] { onApply(); });
    connect(help, &QPushButton::clicked, this, [] { HelpManager::getInstance().showHelp(HELP_CONTEXT); });
    connect(pageSetup, &QPushButton::clicked, this, [this] { onPageSetup(); });
    connect(previousPage, &QToolButton::clicked, this, [this] { showPage(curPage - 1); });
    connect(nextPage, &QToolButton::clicked, this, [this] { showPage(curPage + 1); });
    for (int i = 0; i < 3; ++i)
        connect(layouts[i], &QRadioButton::clicked, this, [this, i] { layoutChanged(i); });
    // Qt sends clicked for the user's action but not for setChecked, so loadControls can set these
    // buttons without coming back through optionChanged.
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{selectedPhotos, entireAlbum, sheetTitles, sheetDescription, sheetDate,
                                                 sheetFilename, cropToFit, albumTitles, albumNotes, albumDescription,
                                                 albumDate, albumFilename, albumPhotoNotes, footerPageNumbers,
                                                 footerDate})
        connect(button, &QAbstractButton::clicked, this, [this] { optionChanged(); });
    // These signals, and the combo box's below, also come when code sets the value, which is why
    // loadControls blocks these three widgets.
    for (QSpinBox* spin : {photosPerRow, copiesPerPhoto})
        connect(spin, &QSpinBox::valueChanged, this, [this] { optionChanged(); });
    connect(photoSizes, &QComboBox::currentIndexChanged, this, [this] { optionChanged(); });
}

void CPrintDlg::loadControls()
{
    // This silences the signals of the dialog itself only; its children go on sending theirs,
    // hence the separate blocking further down.
    const bool blocked = blockSignals(true);
    (options.printWhat == PrintOptions::PRINT_ENTIRE_ALBUM ? entireAlbum : selectedPhotos)->setChecked(true);
    // A stored layout outside 0..2 is brought to the nearest valid one for display: 7 selects the
    // printed album, and -1 the contact sheet.
    layouts[std::clamp(options.layout, 0, 2)]->setChecked(true);
    settingsPages->setCurrentIndex(std::clamp(options.layout, 0, 2));
    if (settings.isValid()) {
        printerName->setText(QString::fromStdWString(settings.getDeviceName()));
        orientation->setText(text(settings.isLandscape() ? 419 : 420));
        paperSize->setText(QString::fromStdWString(settings.getPaperDescription()));
    } else {
        printerName->setText(text(416));
        orientation->clear();
        paperSize->clear();
    }
    // Once the window is initialized, an unblocked setValue would run optionChanged in the middle
    // of the fill, and its saveControls would write the widgets not yet filled over the values in
    // options.
    for (QWidget* widget : std::initializer_list<QWidget*>{photosPerRow, copiesPerPhoto, photoSizes})
        widget->blockSignals(true);
    photosPerRow->setValue(options.contactSheet.photosPerRow);
    copiesPerPhoto->setValue(options.individualPhotos.copiesPerPhoto);
    // Sizes are matched by width alone. If no width matches, row 3 is selected; if several rows
    // share the width, the last one wins.
    int sizeRow = 3;
    for (int i = 0; i < PHOTO_SIZES_COUNT; ++i)
        if (PHOTO_SIZES[i].width == options.individualPhotos.photosSize.width)
            sizeRow = i;
    photoSizes->setCurrentIndex(sizeRow);
    for (QWidget* widget : std::initializer_list<QWidget*>{photosPerRow, copiesPerPhoto, photoSizes})
        widget->blockSignals(false);
    sheetTitles->setChecked(options.contactSheet.showAlbumTitles);
    sheetDescription->setChecked(options.contactSheet.showDescription);
    sheetDate->setChecked(options.contactSheet.showDate);
    sheetFilename->setChecked(options.contactSheet.showFilename);
    cropToFit->setChecked(options.individualPhotos.cropPhotosToFit);
    albumTitles->setChecked(options.printedAlbum.showAlbumTitles);
    albumNotes->setChecked(options.printedAlbum.showAlbumNotes);
    albumDescription->setChecked(options.printedAlbum.showDescription);
    albumDate->setChecked(options.printedAlbum.showDate);
    albumFilename->setChecked(options.printedAlbum.showFilename);
    albumPhotoNotes->setChecked(options.printedAlbum.showNotes);
    footerPageNumbers->setChecked(options.getFooter().showPageNumbers);
    footerDate->setChecked(options.getFooter().showCurrentDate);
    blockSignals(blocked);
}

// Reads the settings of all three layouts, those on hidden pages included, so switching between
// layouts loses nothing. It neither stores the options nor touches options.layout, which
// layoutChanged sets.
void CPrintDlg::saveControls()
{
    options.printWhat = entireAlbum->isChecked() ? PrintOptions::PRINT_ENTIRE_ALBUM : PrintOptions::PRINT_SELECTED_PHOTOS;
    const int perRow = photosPerRow->value();
    // The spin boxes let 0 through, which is no usable count: 0 photos per row is saved as 4, and
    // 0 copies as 1, while 6 stays 6. The next loadControls shows the replaced value.
    options.contactSheet.photosPerRow = perRow < 1 || perRow > 9 ? 4 : perRow;
    const int copies = copiesPerPhoto->value();
    options.individualPhotos.copiesPerPhoto = copies < 1 || copies > 9 ? 1 : copies;
    options.contactSheet.showAlbumTitles = sheetTitles->isChecked();
    options.contactSheet.showDescription = sheetDescription->isChecked();
    options.contactSheet.showDate = sheetDate->isChecked();
    options.contactSheet.showFilename = sheetFilename->isChecked();
    const int row = photoSizes->currentIndex();
    // Qt reports -1 when a combo box has no current row, and that would index outside PHOTO_SIZES.
    SL_ASSERT(row >= 0 && row < PHOTO_SIZES_COUNT);
    options.individualPhotos.photosSize = PHOTO_SIZES[row];
    options.individualPhotos.cropPhotosToFit = cropToFit->isChecked();
    options.printedAlbum.showAlbumTitles = albumTitles->isChecked();
    options.printedAlbum.showAlbumNotes = albumNotes->isChecked();
    options.printedAlbum.showDescription = albumDescription->isChecked();
    options.printedAlbum.showDate = albumDate->isChecked();
    options.printedAlbum.showFilename = albumFilename->isChecked();
    options.printedAlbum.showNotes = albumPhotoNotes->isChecked();
    options.getFooter().showPageNumbers = footerPageNumbers->isChecked();
    options.getFooter().showCurrentDate = footerDate->isChecked();
}

// Without a valid printer the window is reduced to Page Setup, Cancel and Help, so that the user
// can go and pick one. With a valid one, everything is switched on, which also overrides the finer
// states of the page arrows, Print and Apply; callers must set those afterwards, through
// refreshPreview and setModified.
void CPrintDlg::enableControls()
{
    const bool valid = settings.isValid();
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setEnabled(valid);
    pageSetup->setEnabled(true);
    if (valid) {
        // A choice with nothing behind it stays off: photos need a non-empty list, and the album
        // needs a section.
        selectedPhotos->setEnabled(!images.empty());
        entireAlbum->setEnabled(sectionID != Data::INVALID_ID);
    } else {
        pageSetup->setFocus();
    }
    // A Qt widget cannot be used while an ancestor is disabled, and the loop above has disabled
    // the group box around this button too. So each ancestor below the window is enabled again.
    for (QWidget* widget = pageSetup; widget && widget != this; widget = widget->parentWidget())
        widget->setEnabled(true);
    for (QAbstractButton* button : findChildren<QDialogButtonBox*>().front()->buttons())
        if (button != printButton && button != applyButton)
            button->setEnabled(true);
}

void CPrintDlg::optionChanged()
{
    // While the constructor is still at work, a widget's signal must not draw a page or switch on
    // Apply.
    if (!initialized)
        return;
    saveControls();
    refreshPreview();
    setModified(true);
}

void CPrintDlg::layoutChanged(int layout)
{
    SL_ASSERT(layout >= PrintOptions::LAYOUT_CONTACT_SHEET && layout <= PrintOptions::LAYOUT_PRINTED_ALBUM);
    // The edits are saved first because loadControls refills the widgets from options. The layout
    // is not part of that save, so the comparison below still sees the old one.
    saveControls();
    const bool changed = options.layout != layout;
    options.layout = layout;
    loadControls();
    if (!initialized)
        return;
    refreshPreview();
    // A click on the button already selected arrives here too; it redraws the preview but leaves
    // nothing new for Apply.
    if (changed)
        setModified(true);
}

void CPrintDlg::showPage(int page)
{
    // The lower bound is held here; the upper one is held by refreshPreview, which disables the
    // next arrow on the last page. Turning pages changes no option, so Apply stays as it is.
    curPage = std::max(1, page);
    refreshPreview();
}

QString CPrintDlg::getPageLine() const { return pageLine->text(); }

// Qt calls a label visible only while its window is shown, so this is empty before the window
// opens even when photos are already listed.
QString CPrintDlg::getUnprintableLine() const { return unprintableLine->isVisible() ? unprintableLine->text() : QString(); }

QString CPrintDlg::getPrinterStatusLine() const { return printerStatus->isVisible() ? printerStatus->text() : QString(); }

void CPrintDlg::refreshPrinterStatus()
{
    // The queue is asked only when the printer is valid. An empty description means there is
    // nothing to report, and the line is hidden.
    const tstring said = settings.isValid() ? settings.readQueueStatus().describe(settings.getDeviceName()) : tstring();
    printerStatus->setText(QString::fromStdWString(said));
    printerStatus->setVisible(!said.empty());
}

void CPrintDlg::showUnprintablePhotos()
{
    const auto& photos = document.getUnprintablePhotos();
    if (photos.empty()) {
        unprintableLine->clear();
        unprintableLine->setVisible(false);
        return;
    }
    unprintableLine->setText(QString::fromStdWString(Utils::formatted(Utils::StringTable::get(IDS_CANNOT_PRINT_PHOTOS),
                                                                      int(photos.size()),
                                                                      listNames(photos, NAMES_SHOWN, L", "))));
    unprintableLine->setVisible(true);
}

// Returns true without asking when each photo can be printed. Any answer other than the Print
// button counts as a refusal. Consent is kept in the document, because the caller prints from that
// same document after the window has closed.
bool CPrintDlg::confirmUnprintablePhotos()
{
    const auto& photos = document.getUnprintablePhotos();
    if (photos.empty())
        return true;
    Utils::UI::ErrorDialogRequest request(Utils::formatted(Utils::StringTable::get(IDS_PRINT_THE_OTHERS),
                                                           listNames(photos, NAMES_ASKED, L"\n")),
                                          IDS_WINDOW_WARNING, Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_PRINT);
    request.addButton(IDS_BUTTON_CANCEL);
    if (Utils::UI::MessageBoxService::run(request) != IDS_PRINT)
        return false;
    document.setUnprintableAccepted(true);
    return true;
}

tstring CPrintDlg::getJobFileName() const
{
    // "Album: Trip" reads "Album - Trip" as a file name.
    tstring name = document.getDocumentName();
    // The search resumes at the replaced spot, and the inserted text holds no colon, so the loop
    // ends. "Album: Trip" loses the colon and the space, and "a:b" just the colon, giving "a - b".
    for (size_t colon = name.find(L':'); colon != tstring::npos; colon = name.find(L':', colon)) {
        const bool spaced = colon + 1 < name.size() && name[colon + 1] == L' ';
        name.replace(colon, spaced ? 2 : 1, L" - ");
    }
    Utils::DiskValidator validator(true, true);
    return validator.getValidFileName(name, 4) + L".pdf";
}

// Runs the whole document with the preview controller and takes the picture of curPage. The page
// count, picture, page line, arrows and Print button are set together so that they agree: when
// there are no pages, the picture is dropped, curPage returns to 1 and Print is off.
void CPrintDlg::refreshPreview()
{
    // Set before the drawing and kept when it fails, so that later paints do not ask for the first
    // page again.
    previewed = true;
    previewError.clear();
    if (settings.isValid()) {
        // A margin of 7 is left in each direction for the shadow. A preview only 5 wide would give
        // -2, which is raised to 1.
        const QSize area = (preview->size() - QSize(7, 7)).expandedTo(QSize(1, 1));
        previewController.setRequest(curPage, area.width(), area.height(), devicePixelRatioF());
        // The options reach the final job this way as well: printDocument replaces the controller
        // and the printer settings but sets no options.
        document.setOptions(options);
        document.setPrintController(&previewController);
        document.setPrinterSettings(&settings);
        try {
            document.print();
            pageCount = document.getPageCount();
        } catch (const Utils::Exceptions::AppErrorException& e) {
            // Only this kind of error has its message shown in place of the page number; after
            // another SLException the line is hidden. Both are caught here because Qt's event
            // handling is not made to let exceptions pass through.
            pageCount = 0;
            previewError = QString::fromStdWString(e.getMessage());
        } catch (const Utils::Exceptions::SLException&) {
            pageCount = 0;
        }
    } else {
        pageCount = 0;
    }
    if (pageCount > 0) {
        printButton->setEnabled(true);
        pageBmp = previewController.takeBitmap(curPage);
        pageLine->setText(QString::fromStdWString(Utils::formatted(Utils::StringTable::get(424), curPage, pageCount)));
        pageLine->setVisible(true);
        previousPage->setEnabled(curPage > 1);
        nextPage->setEnabled(curPage < pageCount);
    } else {
        curPage = 1;
        pageBmp = QImage();
        pageLine->setText(previewError);
        pageLine->setVisible(!previewError.isEmpty());
        previousPage->setEnabled(false);
        nextPage->setEnabled(false);
        printButton->setEnabled(false);
    }
    preview->update();
    // The preview may have found a photo's picture to fail.
    showUnprintablePhotos();
    // Thumbnails asked for by this preview: look again once they may be there.
    if (!document.getPendingThumbnails().empty())
        QTimer::singleShot(400, this, [this] {
            // Each redraw sets this timer again while thumbnails are pending, so the page is
            // retried after 400 ms until none are. A hidden window or a running job ends the
            // chain.
            if (isVisible() && !document.isPrinting())
                refreshPreview();
        });
}

void CPrintDlg::onPageSetup()
{
    const bool wasValid = settings.isValid();
    if (PrinterDialogs::doPageSetupDlg(settings, this) == PRINTDLG_CANCELLED)
        return;
    // The printer settings are stored as soon as the set-up is accepted, so they survive a Cancel
    // of this window. The options still wait for Apply or Print.
    settings.save();
    if (wasValid != settings.isValid())
        enableControls();
    // loadControls is needed to show the new printer, paper and orientation, and the edits are
    // saved first so that it does not undo them.
    saveControls();
    loadControls();
    refreshPrinterStatus();
    refreshPreview();
    setModified(true);
}

void CPrintDlg::onApply()
{
    saveControls();
    options.save();
    settings.save();
    setModified(false);
}

void CPrintDlg::onPrint()
{
    const bool wasValid = settings.isValid();
    // Consent given in an earlier attempt must not carry over to this one, as the list of photos
    // may have changed.
    document.setUnprintableAccepted(false);
    const std::filesystem::path proposed = Utils::getDocumentsFolder() / Utils::pathFromText(getJobFileName());
    // The page count is passed in 16 bits and held to 1..65535: no pages goes in as 1, and 70000
    // as 65535, where a bare cast would give 4464.
    const PrintDlgResult result =
        PrinterDialogs::doPrintDlg(settings, this, uint16_t(std::clamp(pageCount, 1, 0xffff)), proposed);
    if (result == PRINTDLG_CANCELLED)
        return;
    settings.save();
    if (wasValid != settings.isValid())
        enableControls();
    saveControls();
    loadControls();
    refreshPrinterStatus();
    // Files may have gone, or come back, while the window was open.
    document.checkPhotos();
    showUnprintablePhotos();
    refreshPreview();
    // The question comes after the redraw because drawing can find more pictures that fail, and
    // the names asked about should include them. It is put only when the user chose to print;
    // other results keep the new settings and leave the window open.
    const bool print = result == PRINTDLG_PRINT && confirmUnprintablePhotos();
    // The options are stored even if the user then declines to print the other photos.
    options.save();
    setModified(false);
    if (print)
        accept();
}

void CPrintDlg::setModified(bool value)
{
    modified = value;
    applyButton->setEnabled(value);
}

} // namespace Print
