/*
 * Fills a grid of text boxes with facts about one image's active file. onCurImageChanged remembers
 * the image in shownImage and hands it to reload, which skips the file boxes when neither the
 * image nor its active file changed. onMediaChanged arrives with a medium's ID alone, so it takes
 * the remembered image and runs reload in full. The panel observes the medias manager from its
 * constructor to its destructor.
 */
#include "UI/BigImage/ImageFilePanel.h"

#include "Data/FilesManager.h"
#include "Data/ImageGopher.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "UI/Utils/CDlgSimpleEditCtl.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace {

constexpr uint32_t IDS_FILE = 2200;
// One label per row in the order of the Box enum: 2202 stands beside FILE_NAME in row 0, 2208
// beside DIMENSIONS in row 3. A new Box value needs an entry here too, since the constructor reads
// BOX_COUNT entries.
constexpr uint32_t IDS_FILE_PANEL_LABELS[] = {2202, 2204, 2206, 2208, 2210};
constexpr uint32_t IDS_OFFLINE = 429;
constexpr uint32_t IDS_MISSING = 430;
constexpr uint32_t IDS_BYTES = 405;

// A file or folder name as one line: a name may hold line breaks, which a
// one-line box cannot show.
tstring oneLine(tstring text)
{
    std::replace_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\n' || c == L'\r'; }, L' ');
    return text;
}

} // namespace

ImageFilePanel::ImageFilePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageFilePanel"));
    useBaseBackground(this);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->setHorizontalSpacing(10);
    for (int i = 0; i < BOX_COUNT; ++i) {
        auto* label = new QLabel(QString::fromStdWString(Utils::StringTable::get(IDS_FILE_PANEL_LABELS[i])), this);
        Utils::UI::makeFontBold(label);
        boxes[size_t(i)] = new Utils::UI::CDlgSimpleEditCtl(true, this);
        boxes[size_t(i)]->setFrame(false);
        layout->addWidget(label, i, 0);
        layout->addWidget(boxes[size_t(i)], i, 1);
    }
    layout->setColumnStretch(1, 1);
    // The empty row below the boxes takes the spare height, so the five rows stay together at the
    // top.
    layout->setRowStretch(BOX_COUNT, 1);
    Data::theMediasManager.addObserver(this);
}

ImageFilePanel::~ImageFilePanel()
{
    Data::theMediasManager.removeObserver(this);
}

QString ImageFilePanel::getTitle() const
{
    return QString::fromStdWString(Utils::StringTable::get(IDS_FILE));
}

void ImageFilePanel::onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage)
{
    // True when the same valid image is announced again, for example after its description was
    // edited. previousImage is filled just in that case, and reload reads it under the same
    // condition.
    sameImage = prevImage.imageID != Data::INVALID_ID && prevImage.imageID == newImage.imageID;
    if (sameImage)
        previousImage = prevImage;
    shownImage = newImage;
    reload(newImage);
    sameImage = false;
}

void ImageFilePanel::onMediaChanged(int32_t mediaID)
{
    const Data::Image& image = shownImage;
    if (image.imageID == Data::INVALID_ID || image.activeFileID == Data::INVALID_ID)
        return;
    const Data::RevisionFile file = image.getActiveFile();
    if (file.fileID == Data::INVALID_ID || file.mediaID != mediaID)
        return;
    // The IDs are the same as before, so the shortcut in reload must be off or the folder would
    // keep its old text.
    sameImage = false;
    reload(image);
}

void ImageFilePanel::reload(const Data::Image& image)
{
    if (image.imageID == Data::INVALID_ID) {
        for (auto* box : boxes)
            box->setText(tstring());
        return;
    }
    const Data::Revision revision = image.getCurrentRevision();
    // With image 12 and file 40 before and after, the name, folder, size and time stay as they
    // are; a switch to file 41 fills them again. The dimensions are refreshed either way.
    const bool fileUnchanged = sameImage && previousImage.imageID == image.imageID &&
                               previousImage.activeFileID == image.activeFileID;
    if (!fileUnchanged) {
        box(FILE_NAME)->setText(oneLine(image.getFileName()));
        const Data::RevisionFile file = image.getActiveFile();
        const auto status = Data::ImageGopher::getImageFileStatus(image.imageID);
        tstring folder;
        if (file.fileID != Data::INVALID_ID && file.isConnected()) {
            folder = Utils::pathToText(file.getFullPath().parent_path());
            Utils::ensureTrailingSlash(folder);
        } else if (Data::ImageGopher::isMissing(status)) {
            folder = Utils::StringTable::get(IDS_MISSING);
        } else {
            folder = Utils::StringTable::get(IDS_OFFLINE);
        }
        box(FOLDER)->setText(oneLine(folder));
        box(SIZE)->setText(Utils::formatNumber(revision.fileSize) + L" " + Utils::StringTable::get(IDS_BYTES));
        box(MODIFIED)->setText(file.fileID != Data::INVALID_ID
                                   ? Utils::formatDateTime(file.timeModified, true, true, true)
                                   : tstring());
    }
    box(DIMENSIONS)->setText(revision.width != 0 || revision.height != 0
                                 ? Utils::formatImageDimensions(revision.width, revision.height)
                                 : tstring());
}

bool ImageFilePanel::onCommand(uint32_t id)
{
    // The result is false when no box has the focus, which tells the caller the command was not
    // taken.
    for (auto* box : boxes) {
        if (box->hasFocus())
            return box->onCommand(id);
    }
    return false;
}

bool ImageFilePanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    for (auto* box : boxes) {
        if (box->hasFocus())
            return box->onUpdateCommand(id, state);
    }
    return false;
}
