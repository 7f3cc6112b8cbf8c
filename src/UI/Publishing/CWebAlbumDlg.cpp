/*
 * Builds a three-page options sheet and moves its values between the controls and one
 * WebAlbumOptions object, which the sheet and its pages share by pointer. A page's onInitPage()
 * fills the controls from that object and then sets ready, after which edits mark the page
 * modified. takeValues() carries the controls back, both in onKillActive() and in onApply(), which
 * then saves the whole object. The options must therefore be set before a page is initialised.
 * editInDialog() wraps one run and copies the object to the caller only when the sheet was
 * accepted.
 */
#include "UI/Publishing/CWebAlbumDlg.h"

#include "HLFeatures/OperationErrors.h"
#include "UI/Publishing/CFTPSettingsDlg.h"
#include "UI/Utils/AcceleratedSpinBox.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/ImageSizeCombo.h"
#include "UI/Utils/JpegQualityCombo.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPSettings.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace WebAlbums {

namespace {

// Added to a page's IDD to form its help context: the General page, 1610, gives 131072 + 1610 =
// 132682.
constexpr uint32_t WEB_ALBUM_DLG_HELP_CONTEXT_BASE = 0x20000;
constexpr uint32_t IDS_OK = 191;

// These bounds serve twice: as the limits of the number fields and to clamp stored options before
// they are shown.
constexpr int MIN_PER_PAGE = 1;
constexpr int MAX_PER_PAGE = 1000;
constexpr int MIN_PER_ROW = 1;
constexpr int MAX_PER_ROW = 20;

const Utils::UI::ImageSizeItem THUMBNAIL_SIZES[] = {{80, 0}, {160, 0}, {240, 0}, {320, 0}, {-2, 0}};
const Utils::UI::ImageSizeItem LARGE_IMAGE_SIZES[] = {{640, 480}, {800, 600}, {1024, 768}, {-1, 0}, {-2, 0}};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString qs(const tstring& value)
{
    return QString::fromStdWString(value);
}

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// The buddy makes the caption's & key move the focus to the field, so the field has to be created
// before its label.
QLabel* buddyLabel(const char* caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text(caption), parent);
    label->setBuddy(buddy);
    return label;
}

// A number field that rewrites a typed number outside its range as the
// nearest bound as soon as it is typed.
Utils::UI::AcceleratedSpinBox* numberField(int minimum, int maximum, const char* name, QWidget* parent)
{
    auto* field = named(new Utils::UI::AcceleratedSpinBox(minimum, maximum, 4, parent), name);
    field->setRange(minimum, maximum);
    field->setMaximumWidth(90);
    return field;
}

// Brings a typed number into the field's range: with 1 to 20, a typed 25 becomes 20 and 0 becomes
// 1. Text that is no number, such as a field just emptied, is left alone so that the user can go
// on typing. setValue() may raise textChanged again, but then with a number in range, so the
// handler does not loop.
void clampTyped(Utils::UI::AcceleratedSpinBox* field, const QString& typed)
{
    bool ok = false;
    const int value = typed.trimmed().toInt(&ok);
    if (!ok)
        return;
    if (value < field->minimum())
        field->setValue(field->minimum());
    else if (value > field->maximum())
        field->setValue(field->maximum());
}

} // namespace

// ---- the pages' common part ----

void CWebAlbumPage::changed()
{
    // Filling the controls raises some of the same signals as the user's edits; until onInitPage()
    // has set ready they must not mark the page modified.
    if (ready)
        setModified(true);
}

// A page that refuses its values stops here, before anything is saved. Otherwise the shared object
// is saved whole, including what the other pages have already put into it.
bool CWebAlbumPage::onApply()
{
    if (!takeValues())
        return false;
    options->save();
    return true;
}

// ---- General ----

CWebAlbumGeneralDlg::CWebAlbumGeneralDlg() : CWebAlbumPage(L"General", IDD)
{
    // Only builds and connects the controls; the options are not read before onInitPage().
    auto* layout = new QVBoxLayout(this);

    auto* location = new QGroupBox(text("Location"), this);
    auto* grid = new QGridLayout(location);
    folder = named(new QLineEdit(location), "folder");
    folder->setMinimumWidth(340);
    browseButton = named(new QPushButton(text("&Browse..."), location), "browse");
    grid->addWidget(buddyLabel("Web Albums &Folder:", folder, location), 0, 0);
    grid->addWidget(folder, 0, 1);
    grid->addWidget(browseButton, 0, 2);
    subfolder = named(new QLabel(location), "subfolder");
    // Plain text shows a folder name literally, even one that looks like rich text.
    subfolder->setTextFormat(Qt::PlainText);
    grid->addWidget(new QLabel(text("Subfolder:"), location), 1, 0);
    grid->addWidget(subfolder, 1, 1, 1, 2);
    homeURL = named(new QLineEdit(location), "homeURL");
    grid->addWidget(buddyLabel("&Home URL (Optional):", homeURL, location), 2, 0);
    grid->addWidget(homeURL, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(location);

    auto* after = new QGroupBox(text("When Done"), this);
    auto* afterLayout = new QVBoxLayout(after);
    openInBrowser = named(new QCheckBox(text("&Open in browser when done (shows files on the local hard disk)"), after),
                          "openInBrowser");
    afterLayout->addWidget(openInBrowser);
    auto* uploadRow = new QHBoxLayout;
    uploadToFTP = named(new QCheckBox(text("&Upload to website using FTP"), after), "uploadToFTP");
    ftpSettings = named(new QPushButton(text("FTP &Settings..."), after), "ftpSettings");
    uploadRow->addWidget(uploadToFTP);
    uploadRow->addStretch(1);
    uploadRow->addWidget(ftpSettings);
    afterLayout->addLayout(uploadRow);
    layout->addWidget(after);
    layout->addStretch(1);

    connect(browseButton, &QPushButton::clicked, this, &CWebAlbumGeneralDlg::browse);
    connect(ftpSettings, &QPushButton::clicked, this, &CWebAlbumGeneralDlg::editFtpSettings);
    // textEdited and clicked come from the user alone, not from setText() or setChecked(), so code
    // that changes these controls must call changed() itself, as browse() does.
    connect(folder, &QLineEdit::textEdited, this, &CWebAlbumGeneralDlg::changed);
    connect(homeURL, &QLineEdit::textEdited, this, &CWebAlbumGeneralDlg::changed);
    connect(openInBrowser, &QCheckBox::clicked, this, &CWebAlbumGeneralDlg::changed);
    connect(uploadToFTP, &QCheckBox::clicked, this, &CWebAlbumGeneralDlg::changed);
}

void CWebAlbumGeneralDlg::onInitPage()
{
    folder->setText(qs(Utils::pathToText(options->baseDirectory)));
    subfolder->setText(qs(Utils::pathToText(options->albumFolderName)));
    homeURL->setText(qs(options->layout.homeURL));
    openInBrowser->setChecked(options->openInBrowser);
    uploadToFTP->setChecked(options->uploadToFTP);
    ready = true;
}

// Checks the folder completely before writing to the options, so a refusal leaves them as they
// were. It also creates the folder, and since onKillActive() calls it too, that happens on leaving
// the page and not just on OK or Apply.
bool CWebAlbumGeneralDlg::takeValues()
{
    const tstring typed = folder->text().trimmed().toStdWString();
    const std::filesystem::path path = Utils::pathFromText(typed);
    // A disc saved as a folder is a backup: no web album is written into
    // it, nor through a link into it (the album's own folder may be one).
    const bool intoDisc = path.is_absolute() &&
                          (OperationErrors::refusesDiscAsDestination(path) ||
                           (!options->albumFolderName.empty() &&
                            OperationErrors::refusesDiscAsDestination(path / options->albumFolderName)));
    if (intoDisc) {
        folder->setFocus();
        folder->selectAll();
        return false;
    }
    // A relative path would depend on the program's current directory, so "albums" or an empty
    // field goes straight to the error message without an attempt to create it.
    bool made = path.is_absolute();
    if (made) {
        try {
            Utils::createDirectoryPath(path);
        } catch (const Utils::Exceptions::SLException&) {
            made = false;
        }
    }
    if (!made) {
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(IDS_CANT_CREATE_FOLDER), typed), IDS_WEB_ALBUM_OPTIONS,
            Utils::UI::MessageIcon::Exclamation);
        request.addButton(IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        // The refused text is selected so that typing replaces it at once.
        folder->setFocus();
        folder->selectAll();
        return false;
    }
    // From here on nothing can be refused, so the four values change together.
    options->baseDirectory = path;
    options->layout.homeURL = homeURL->text().trimmed().toStdWString();
    options->openInBrowser = openInBrowser->isChecked();
    options->uploadToFTP = uploadToFTP->isChecked();
    return true;
}

// The path goes in as the present text and comes back as the chosen folder; if the choice is
// cancelled, neither the field nor the modified state changes.
void CWebAlbumGeneralDlg::browse()
{
    QString path = folder->text();
    if (!Utils::UI::browseForFolder(this, qs(Utils::StringTable::load(IDS_SELECT_WEB_ALBUMS_FOLDER)), path))
        return;
    folder->setText(path);
    // setText() does not emit textEdited, so the change has to be reported by hand.
    changed();
}

// Nothing chosen in this dialog enters the web album options, so its result is not examined and
// the page is not marked modified.
void CWebAlbumGeneralDlg::editFtpSettings()
{
    // The FTP settings are saved by their own dialog, whatever becomes of
    // this sheet.
    FTP::FTPSettings settings;
    settings.load();
    FTP::CFTPSettingsDlg dialog(this);
    dialog.setSettings(settings);
    dialog.setSubdirectory(Utils::pathToText(options->albumFolderName));
    dialog.exec();
}

// ---- Appearance ----

CWebAlbumAppearanceDlg::CWebAlbumAppearanceDlg() : CWebAlbumPage(L"Appearance", IDD)
{
    // As on the General page, this only builds the controls; the bounds given to the number field
    // are the ones onInitPage() clamps to.
    auto* layout = new QVBoxLayout(this);

    auto* pages = new QGroupBox(text("Thumbnail Pages"), this);
    auto* grid = new QGridLayout(pages);
    splitIntoPages = named(new QCheckBox(text("&Split thumbnails into multiple pages"), pages), "splitIntoPages");
    grid->addWidget(splitIntoPages, 0, 0, 1, 3);
    thumbnailsPerPage = numberField(MIN_PER_PAGE, MAX_PER_PAGE, "thumbnailsPerPage", pages);
    perPageLabel = buddyLabel("&Thumbnails per page:", thumbnailsPerPage, pages);
    perPageLabel->setObjectName(QStringLiteral("perPageLabel"));
    grid->addWidget(perPageLabel, 1, 0);
    grid->addWidget(thumbnailsPerPage, 1, 1);
    placeSubalbumsFirst =
        named(new QCheckBox(text("&Place all sub-albums on the first page"), pages), "placeSubalbumsFirst");
    grid->addWidget(placeSubalbumsFirst, 2, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setColumnMinimumWidth(0, 20);
    layout->addWidget(pages);

    auto* colours = new QGroupBox(text("Colors"), this);
    auto* colourRow = new QHBoxLayout(colours);
    colorScheme = named(new QComboBox(colours), "colorScheme");
    colourRow->addWidget(buddyLabel("&Color Scheme:", colorScheme, colours));
    colourRow->addWidget(colorScheme);
    colourRow->addStretch(1);
    layout->addWidget(colours);
    layout->addStretch(1);

    // The dependent controls follow the check box at once, before the page is marked modified.
    connect(splitIntoPages, &QCheckBox::clicked, this, [this] {
        enablePages();
        changed();
    });
    // Unlike clicked, textChanged also comes from setValue(). The test for ready keeps
    // clampTyped() from working on the field while onInitPage() is still filling it.
    connect(thumbnailsPerPage, &QSpinBox::textChanged, this, [this](const QString& typed) {
        if (!ready)
            return;
        clampTyped(thumbnailsPerPage, typed);
        changed();
    });
    connect(placeSubalbumsFirst, &QCheckBox::clicked, this, &CWebAlbumAppearanceDlg::changed);
    // This signal also fires while the list is filled, as the first item added becomes the current
    // one; changed() ignores it until ready is set.
    connect(colorScheme, &QComboBox::currentIndexChanged, this, &CWebAlbumAppearanceDlg::changed);
}

// The colour names are appended to the list, so this must run once per page; a second run would
// list them twice.
void CWebAlbumAppearanceDlg::onInitPage()
{
    // The stored scheme is the index in this list, 0 to 3, so the four string ids must stay
    // consecutive and in the order of the schemes.
    for (uint32_t id = IDS_COLOR_GRAY; id < IDS_COLOR_GRAY + 4; ++id)
        colorScheme->addItem(qs(Utils::StringTable::load(id)));
    splitIntoPages->setChecked(options->layout.splitIntoPages);
    // A stored number outside the range is shown as the nearest bound, 0 as 1 and 5000 as 1000,
    // and takeValues() then stores what the field holds.
    thumbnailsPerPage->setValue(std::clamp(options->layout.thumbnailsPerPage, MIN_PER_PAGE, MAX_PER_PAGE));
    placeSubalbumsFirst->setChecked(options->layout.placeSubalbumsFirst);
    colorScheme->setCurrentIndex(std::clamp(options->layout.colorScheme, 0, 3));
    // setChecked() does not emit clicked, so the first enabling has to be done here.
    enablePages();
    ready = true;
}

// Disabling leaves the values in the controls, and takeValues() still reads them, so they are kept
// while splitting is off.
void CWebAlbumAppearanceDlg::enablePages()
{
    const bool split = splitIntoPages->isChecked();
    perPageLabel->setEnabled(split);
    thumbnailsPerPage->setEnabled(split);
    placeSubalbumsFirst->setEnabled(split);
}

// Has nothing to refuse, so this page can be left at any time.
bool CWebAlbumAppearanceDlg::takeValues()
{
    options->layout.splitIntoPages = splitIntoPages->isChecked();
    options->layout.placeSubalbumsFirst = placeSubalbumsFirst->isChecked();
    options->layout.thumbnailsPerPage = thumbnailsPerPage->readValue();
    // A combo box without a selection reports -1, which is stored as scheme 0.
    options->layout.colorScheme = std::max(colorScheme->currentIndex(), 0);
    return true;
}

// ---- Images ----

CWebAlbumImagesDlg::CWebAlbumImagesDlg() : CWebAlbumPage(L"Images", IDD)
{
    // Builds two groups, of which only the large images' one has controls that depend on a check
    // box.
    auto* layout = new QVBoxLayout(this);

    auto* thumbnails = new QGroupBox(text("Thumbnails"), this);
    auto* grid = new QGridLayout(thumbnails);
    thumbnailsPerRow = numberField(MIN_PER_ROW, MAX_PER_ROW, "thumbnailsPerRow", thumbnails);
    grid->addWidget(buddyLabel("Thumbnails Per &Row:", thumbnailsPerRow, thumbnails), 0, 0);
    grid->addWidget(thumbnailsPerRow, 0, 1);
    thumbnailSize = named(new QComboBox(thumbnails), "thumbnailSize");
    grid->addWidget(buddyLabel("&Thumbnails Size:", thumbnailSize, thumbnails), 1, 0);
    grid->addWidget(thumbnailSize, 1, 1);
    grid->addWidget(new QLabel(text("Pixels"), thumbnails), 1, 2);
    thumbnailQuality = named(new QComboBox(thumbnails), "thumbnailQuality");
    grid->addWidget(buddyLabel("&JPEG Quality:", thumbnailQuality, thumbnails), 2, 0);
    grid->addWidget(thumbnailQuality, 2, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(thumbnails);

    auto* large = new QGroupBox(text("Large Images"), this);
    auto* largeGrid = new QGridLayout(large);
    includeLargeImages = named(new QCheckBox(text("&Include Large Images"), large), "includeLargeImages");
    largeGrid->addWidget(includeLargeImages, 0, 0, 1, 3);
    largeSize = named(new QComboBox(large), "largeSize");
    largeSizeLabel = buddyLabel("&Large Images Size:", largeSize, large);
    largeGrid->addWidget(largeSizeLabel, 1, 0);
    largeGrid->addWidget(largeSize, 1, 1);
    largeGrid->addWidget(new QLabel(text("Pixels"), large), 1, 2);
    largeQuality = named(new QComboBox(large), "largeQuality");
    largeQualityLabel = buddyLabel("J&PEG Quality:", largeQuality, large);
    largeGrid->addWidget(largeQualityLabel, 2, 0);
    largeGrid->addWidget(largeQuality, 2, 1);
    largeGrid->setColumnStretch(3, 1);
    layout->addWidget(large);
    layout->addStretch(1);

    // The same guard as for the thumbnails per page: no clamping or marking while the field is
    // being filled.
    connect(thumbnailsPerRow, &QSpinBox::textChanged, this, [this](const QString& typed) {
        if (!ready)
            return;
        clampTyped(thumbnailsPerRow, typed);
        changed();
    });
    connect(includeLargeImages, &QCheckBox::clicked, this, [this] {
        enableLargeImages();
        changed();
    });
    // These four signals are raised by filling the lists too; the ready test in changed() drops
    // those.
    for (QComboBox* combo : {thumbnailSize, thumbnailQuality, largeSize, largeQuality})
        connect(combo, &QComboBox::currentIndexChanged, this, &CWebAlbumImagesDlg::changed);
}

// Fills the lists and selects the stored choices. ready is set last, since setting it earlier
// would make the filling itself count as the user's change.
void CWebAlbumImagesDlg::onInitPage()
{
    const WebAlbumLayoutOptions& layoutOptions = options->layout;
    thumbnailsPerRow->setValue(std::clamp(layoutOptions.thumbnailsPerRow, MIN_PER_ROW, MAX_PER_ROW));
    Utils::UI::fillImageSizeCombo(*thumbnailSize, THUMBNAIL_SIZES, layoutOptions.thumbnailOptions);
    ImageUtils::fillJpegQualityCombo(*thumbnailQuality, layoutOptions.thumbnailOptions.formatSpec.jpegQuality);
    includeLargeImages->setChecked(layoutOptions.includeLargeImages);
    Utils::UI::fillImageSizeCombo(*largeSize, LARGE_IMAGE_SIZES, layoutOptions.largeImageOptions);
    ImageUtils::fillJpegQualityCombo(*largeQuality, layoutOptions.largeImageOptions.formatSpec.jpegQuality);
    enableLargeImages();
    ready = true;
}

void CWebAlbumImagesDlg::enableLargeImages()
{
    const bool include = includeLargeImages->isChecked();
    // The list's type is spelled out because labels and combo boxes have different pointer types,
    // from which none could be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{largeSizeLabel, largeSize, largeQualityLabel, largeQuality})
        widget->setEnabled(include);
}

// The large images' size and quality are taken even when the images are not included, so the
// choice is still there when the box is ticked again.
bool CWebAlbumImagesDlg::takeValues()
{
    WebAlbumLayoutOptions& layoutOptions = options->layout;
    layoutOptions.thumbnailsPerRow = thumbnailsPerRow->readValue();
    Utils::UI::getSelectedImageSize(*thumbnailSize, layoutOptions.thumbnailOptions);
    layoutOptions.thumbnailOptions.formatSpec.jpegQuality = ImageUtils::getJpegQualityFromCombo(*thumbnailQuality);
    layoutOptions.includeLargeImages = includeLargeImages->isChecked();
    Utils::UI::getSelectedImageSize(*largeSize, layoutOptions.largeImageOptions);
    layoutOptions.largeImageOptions.formatSpec.jpegQuality = ImageUtils::getJpegQualityFromCombo(*largeQuality);
    return true;
}

// ---- the sheet ----

CWebAlbumDlg::CWebAlbumDlg(QWidget* parent)
    : CTreePropSheet(Utils::StringTable::load(IDS_WEB_ALBUM_OPTIONS), parent, 0)
{
    setTreeViewMode(false, false, false, false);
    showApplyButton(true);
    // The pages are created before setOptions() runs below, since it passes the shared pointer to
    // each of them.
    general = new CWebAlbumGeneralDlg;
    appearance = new CWebAlbumAppearanceDlg;
    images = new CWebAlbumImagesDlg;
    addPage(general);
    addPage(appearance);
    addPage(images);
    QPushButton* help = buttonBox()->addButton(QDialogButtonBox::Help);
    connect(help, &QPushButton::clicked, this, [this] {
        // Without an active page of this kind the cast gives null, and the General page's help is
        // shown.
        auto* page = dynamic_cast<CWebAlbumPage*>(getActivePage());
        HelpManager::getInstance().showHelp(WEB_ALBUM_DLG_HELP_CONTEXT_BASE + (page ? page->getDialogID() : CWebAlbumGeneralDlg::IDD));
    });
    // Gives the pages default options, so their pointer is not null even if the caller never sets
    // any.
    setOptions(WebAlbumOptions());
}

// Replaces the shared object instead of changing it, so a reference taken earlier from
// getOptions() must not be used afterwards. Controls already filled are not refreshed; call this
// before the sheet is shown.
void CWebAlbumDlg::setOptions(const WebAlbumOptions& value)
{
    options = std::make_shared<WebAlbumOptions>();
    general->setOptions(options);
    appearance->setOptions(options);
    images->setOptions(options);
    *options = value;
}

// After Apply and then Cancel, the preferences hold the applied values while the caller's value is
// unchanged and the result is false.
bool CWebAlbumDlg::editInDialog(WebAlbumOptions& value, QWidget* parent)
{
    CWebAlbumDlg sheet(parent);
    sheet.setOptions(value);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    value = sheet.getOptions();
    return true;
}

} // namespace WebAlbums
