#include "Print/PhotosPrintDocument.h"

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/ImageGopher.h"
#include "Data/InlineNote.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Images/ImageUtils.h"
#include "Images/UnreadablePictures.h"
#include "Print/BookPrinter.h"
#include "Print/ContactSheetPrinter.h"
#include "Print/IndividualPhotosPrinter.h"
#include "Print/PageContext.h"
#include "Print/PageText.h"
#include "Print/PhotoPrefetcher.h"
#include "Print/PrintController.h"
#include "Utils/DateTime.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "WebAlbums/HtmlConverter.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <fstream>

namespace Print {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;

namespace {

// Photos on paper need no more than this.
constexpr double MAX_PIXELS_PER_INCH = 300;

// Work ahead of the page: the workers, and the photos decoding or decoded
// beyond the one drawn (a 6 x 4 photo at 300 ppi is about 9 MB).
constexpr int PRINT_WORKERS = 2;
constexpr size_t PHOTOS_AHEAD = 2;
// Pages planned at most at once, so that pages without photos (notes,
// headings) cannot keep this thread from the progress window.
constexpr int PAGES_PLANNED_AT_ONCE = 3;

tstring plainText(const tstring& text)
{
    tstring plain = text;
    WebAlbums::HtmlConverter converter(WebAlbums::HtmlConverter::OUTPUT_TEXT);
    converter.convert(plain);
    return plain;
}

// The photo's file name for a caption or a report. The record an item holds
// may name a file the catalogue has dropped since (a file that changed on
// disk and no longer reads as a picture): then the name it had last.
tstring fileNameOf(const Data::Image& image)
{
    if (image.activeFileID != Data::INVALID_ID && !Data::theFilesManager.fileExists(image.activeFileID))
        return image.lastFilename;
    return image.getFileName();
}

QSize uprightSize(const Data::Image& image)
{
    const Data::Revision revision = image.getCurrentRevision();
    return QSize(revision.width, revision.height);
}

// A file that opens and gives a first byte.
bool isReadableFile(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    return in.get() != std::ifstream::traits_type::eof();
}

// A file that could give a picture: it opens and gives a first byte, and it
// is not one that gave no picture before (damaged, no picture at all) and
// has not changed since.
bool mayGivePicture(const std::filesystem::path& path)
{
    return isReadableFile(path) && !Images::UnreadablePictures::isKnown(path);
}

// Whether a file is left that can give the image's current picture: one of
// its current revision, or of an older one it can be rebuilt from (down to
// the first full revision), that may give a picture on a connected medium
// or lies on a medium that is not connected (printing asks for that one).
bool hasPrintableFile(int32_t imageID)
{
    std::vector<std::filesystem::path> connected;
    {
        Utils::Synchronize::Lock lock(Data::theDataManager);
        Data::Image image;
        if (!Data::theDataManager.getImage(imageID, image))
            return false;
        const int32_t currentID = Data::theRevisionsManager.getCurrentRevisionID(imageID);
        std::vector<Data::Revision> revisions;
        Data::theRevisionsManager.getImageRevisions(imageID, revisions);
        for (auto revision = revisions.rbegin(); revision != revisions.rend(); ++revision) {
            if (Data::RevisionsManager::isNewerRevision(revision->revisionID, currentID))
                continue;
            std::vector<Data::RevisionFile> files;
            Data::theFilesManager.getRevisionFiles(revision->revisionID, files);
            for (const Data::RevisionFile& file : files) {
                if (!file.isConnected())
                    return true;
                connected.push_back(file.getFullPath());
            }
            if (revision->isHeavy)
                break;
        }
    }
    // The disk is read without the catalogue's lock.
    return std::any_of(connected.begin(), connected.end(), mayGivePicture);
}

// The centred part of a picture with the rectangle's proportions.
QRect cropPart(const QSize& picture, const QSize& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return QRect(QPoint(0, 0), picture);
    int width = picture.width();
    int height = int(int64_t(width) * rect.height() / rect.width());
    if (height > picture.height()) {
        height = picture.height();
        width = int(int64_t(height) * rect.width() / rect.height());
    }
    return QRect((picture.width() - width) / 2, (picture.height() - height) / 2, width, height);
}

} // namespace

PhotosPrintDocument::PhotosPrintDocument()
    : sectionID(Data::INVALID_ID), gopher(std::make_unique<Data::ImageGopher>()),
      contactSheetPrinter(std::make_unique<ContactSheetPrinter>(*this)),
      individualPhotosPrinter(std::make_unique<IndividualPhotosPrinter>(*this)),
      bookPrinter(std::make_unique<BookPrinter>(*this))
{
}

PhotosPrintDocument::~PhotosPrintDocument()
{
    prefetcher.reset();
    cancelPendingThumbnails();
    cancelPictureRequests();
}

const ContactSheetPrinter& PhotosPrintDocument::getContactSheetPrinter() const { return *contactSheetPrinter; }

const IndividualPhotosPrinter& PhotosPrintDocument::getIndividualPhotosPrinter() const
{
    return *individualPhotosPrinter;
}

const BookPrinter& PhotosPrintDocument::getBookPrinter() const { return *bookPrinter; }

void PhotosPrintDocument::setItems(const std::vector<Data::Image>& chosen, int32_t section)
{
    images = chosen;
    sectionID = section;
    haveItems = true;
    buildItems();
    checkPhotos();
    updateDocumentName();
}

void PhotosPrintDocument::setOptions(const PrintOptions& newOptions)
{
    options = newOptions;
    switch (options.layout) {
    case PrintOptions::LAYOUT_CONTACT_SHEET:
        printer = contactSheetPrinter.get();
        break;
    case PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS:
        printer = individualPhotosPrinter.get();
        break;
    case PrintOptions::LAYOUT_PRINTED_ALBUM:
        printer = bookPrinter.get();
        break;
    default:
        SL_ASSERT(false);
    }
    if (!haveItems || (sectionID == Data::INVALID_ID && images.empty()))
        return;
    if (options.printWhat != printWhatBuilt) {
        buildItems();
        checkPhotos();
    }
    updateDocumentName();
}

void PhotosPrintDocument::refreshImage(const Data::Image& image)
{
    for (DocumentItem& item : items)
        if (item.kind == DocumentItem::IMAGE && item.image.imageID == image.imageID) {
            item.image = image;
            item.image.dropExtendedMetadata();
            item.imageSize = uprightSize(image);
        }
}

void PhotosPrintDocument::buildItems()
{
    items.clear();
    printWhatBuilt = options.printWhat;
    if (options.printWhat == PrintOptions::PRINT_ENTIRE_ALBUM) {
        SL_ASSERT(sectionID != Data::INVALID_ID);
        if (Data::Section* section = Data::theDataManager.getSection(sectionID))
            addSectionItems(*section, 0);
        return;
    }
    SL_ASSERT(images.size() > 0);
    for (const Data::Image& image : images) {
        DocumentItem item;
        item.kind = DocumentItem::IMAGE;
        item.image = image;
        item.image.dropExtendedMetadata();
        item.imageSize = uprightSize(image);
        items.push_back(std::move(item));
    }
}

void PhotosPrintDocument::addSectionItems(Data::Section& section, int depth)
{
    DocumentItem heading;
    heading.kind = DocumentItem::HEADING;
    heading.sectionID = section.getID();
    heading.sectionName = section.getName();
    heading.depth = depth;
    items.push_back(heading);
    std::vector<Data::Section*> subsections;
    {
        Data::SectionLocker locker(section);
        for (Data::SectionContentItem* content : section.getContents(Data::CATEG_USED)) {
            DocumentItem item;
            item.sectionID = section.getID();
            item.sectionName = section.getName();
            item.depth = depth;
            switch (content->getItemType()) {
            case Data::SectionContentItem::IMAGE_INSTANCE: {
                auto* instance = dynamic_cast<Data::ImageInstance*>(content);
                SL_ASSERT(instance != nullptr);
                item.kind = DocumentItem::IMAGE;
                item.image = instance->getImage();
                item.imageSize = uprightSize(instance->getImage());
                break;
            }
            case Data::SectionContentItem::INLINE_NOTE: {
                auto* note = dynamic_cast<Data::InlineNoteInstance*>(content);
                SL_ASSERT(note != nullptr);
                item.kind = DocumentItem::NOTE;
                item.noteText = note->note.getText();
                break;
            }
            case Data::SectionContentItem::SUBSECTION:
                continue;
            default:
                SL_ASSERT(false);
            }
            items.push_back(std::move(item));
        }
        subsections = section.getSubsections();
    }
    for (Data::Section* child : subsections)
        addSectionItems(*child, depth + 1);
}

void PhotosPrintDocument::updateDocumentName()
{
    if (options.printWhat == PrintOptions::PRINT_ENTIRE_ALBUM) {
        SL_ASSERT(sectionID != Data::INVALID_ID);
        Data::Section* section = Data::theDataManager.getSection(sectionID);
        setDocumentName(Utils::formatted(Utils::StringTable::get(423), section ? section->getName() : tstring()));
        return;
    }
    SL_ASSERT(images.size() > 0);
    setDocumentName(Utils::formatted(L"%d %s", int(images.size()),
                                     Utils::StringTable::load(images.size() == 1 ? 408 : 409)));
}

void PhotosPrintDocument::checkPhotos()
{
    unprintable.clear();
    unprintableIDs.clear();
    intactCopyChecked.clear();
    photoIDs.clear();
    for (const DocumentItem& item : items) {
        if (item.kind != DocumentItem::IMAGE || !photoIDs.insert(item.image.imageID).second)
            continue;
        if (!hasPrintableFile(item.image.imageID)) {
            unprintable.push_back({item.image.imageID, fileNameOf(item.image)});
            unprintableIDs.insert(item.image.imageID);
        }
    }
    askForPictures();
}

void PhotosPrintDocument::askForPictures()
{
    // Each photo's picture is tried once: those without a thumbnail are
    // made one by the thumbnail workers, as a view would ask, and a picture
    // that fails is known from then on (recheckPhoto).
    if (!Data::theDataManager.hasThumbnailReaders())
        return;
    // The requests of an earlier look are let go once the new ones stand
    // (a photo still waiting keeps its place in the workers' queue).
    std::vector<int32_t> earlier;
    earlier.swap(pictureRequests);
    for (int32_t imageID : photoIDs) {
        if (isUnprintable(imageID) || Data::theDataManager.hasCurrentThumbnail(imageID))
            continue;
        ThumbnailState state = NO_THUMBNAIL_HERE;
        ThumbnailHolder thumbnail;
        int32_t requestID = 0;
        Data::theDataManager.getThumbnail(imageID, state, thumbnail, requestID, false);
        if (state == THUMBNAIL_PENDING)
            pictureRequests.push_back(requestID);
        else if (state != THUMBNAIL_OK)
            recheckPhoto(imageID);
    }
    if (!earlier.empty())
        Data::theDataManager.cancelThumbnailRequests(earlier);
}

bool PhotosPrintDocument::recheckPhoto(int32_t imageID)
{
    if (photoIDs.count(imageID) == 0)
        return false;
    const bool printable = hasPrintableFile(imageID);
    if (printable != isUnprintable(imageID))
        return false;
    if (printable) {
        unprintableIDs.erase(imageID);
        unprintable.erase(std::remove_if(unprintable.begin(), unprintable.end(),
                                         [imageID](const UnprintablePhoto& photo) { return photo.imageID == imageID; }),
                          unprintable.end());
        return true;
    }
    listUnprintable(imageID);
    return true;
}

void PhotosPrintDocument::listUnprintable(int32_t imageID)
{
    unprintableIDs.insert(imageID);
    // Listed in the order of the items.
    unprintable.clear();
    std::set<int32_t> listed;
    for (const DocumentItem& item : items)
        if (item.kind == DocumentItem::IMAGE && unprintableIDs.count(item.image.imageID) > 0 &&
            listed.insert(item.image.imageID).second)
            unprintable.push_back({item.image.imageID, fileNameOf(item.image)});
}

bool PhotosPrintDocument::hasNoIntactCopy(int32_t imageID)
{
    static const auto category = Logging::getCategory("PhotosPrintDocument::hasNoIntactCopy");
    if (const auto known = intactCopyChecked.find(imageID); known != intactCopyChecked.end())
        return known->second;
    // As a reader thread fetches: no prompt, no rebuild, nothing told.
    Data::ImageGopher gopher;
    gopher.setCanShowUI(false);
    gopher.setCanModifyDatabase(false);
    gopher.setReportErrors(false);
    gopher.setCanCancel(false);
    bool none = false;
    try {
        Data::Image image;
        std::filesystem::path path;
        gopher.fetchImage(imageID, image, path);
        none = gopher.foundNoIntactCopy();
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Fetching image %d failed", imageID);
    }
    intactCopyChecked[imageID] = none;
    if (none && !isUnprintable(imageID))
        listUnprintable(imageID);
    return none;
}

bool PhotosPrintDocument::isUnprintable(int32_t imageID) const { return unprintableIDs.count(imageID) > 0; }

void PhotosPrintDocument::cancelPendingThumbnails()
{
    if (!pendingThumbnails.empty())
        Data::theDataManager.cancelThumbnailRequests(pendingThumbnails);
    pendingThumbnails.clear();
}

void PhotosPrintDocument::cancelPictureRequests()
{
    if (!pictureRequests.empty() && Data::theDataManager.hasThumbnailReaders())
        Data::theDataManager.cancelThumbnailRequests(pictureRequests);
    pictureRequests.clear();
}

// ---------------------------------------------------------------------------

void PhotosPrintDocument::beginPrint(bool& cancel)
{
    cancel = false;
    rewindPage(true);
    printTime = int64_t(std::time(nullptr));
    ErrorHandler::resetIgnoreAll();
    leftOut.clear();
    failedCopies = Data::FailedCopies::RunCopies();
    // A copy read back from a disc is decoded from the bytes checked.
    gopher = std::make_unique<Data::ImageGopher>();
    gopher->setProgressLine(1);
    gopher->setKeepCheckedBytes(true);
    acceptedGopher = std::make_unique<Data::ImageGopher>();
    acceptedGopher->setProgressLine(1);
    acceptedGopher->setReportErrors(false);
    acceptedGopher->setKeepCheckedBytes(true);
    // Requests of an earlier preview stay: their thumbnails are on the way.
    pendingThumbnails.clear();
    SL_ASSERT(printer != nullptr);
    printer->beginPrint();
    prefetcher.reset();
    planner.reset();
    if (!getPrintController()->isPreview()) {
        // Reads ahead never prompt, rebuild or report: the fetch in page
        // order does that.
        quietGopher = std::make_unique<Data::ImageGopher>();
        quietGopher->setCanShowUI(false);
        quietGopher->setCanModifyDatabase(false);
        quietGopher->setReportErrors(false);
        quietGopher->setCanCancel(false);
        quietGopher->setKeepCheckedBytes(true);
        prefetcher = std::make_unique<PhotoPrefetcher>(PRINT_WORKERS, PHOTOS_AHEAD, decoder);
        startPlanning();
    }
}

void PhotosPrintDocument::endPrint()
{
    // The workers stop and are joined on every way out of a run.
    prefetcher.reset();
    planner.reset();
    planPainter.reset();
    quietGopher.reset();
    if (printer)
        printer->endPrint();
}

std::unique_ptr<PhotosLayoutPrinter> PhotosPrintDocument::makeLayout()
{
    switch (options.layout) {
    case PrintOptions::LAYOUT_CONTACT_SHEET:
        return std::make_unique<ContactSheetPrinter>(*this);
    case PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS:
        return std::make_unique<IndividualPhotosPrinter>(*this);
    default:
        return std::make_unique<BookPrinter>(*this);
    }
}

void PhotosPrintDocument::startPlanning()
{
    planner = makeLayout();
    planner->beginPrint();
    plannedPage = 1;
    planDone = false;
    prefetcher->clear();
}

void PhotosPrintDocument::planAhead()
{
    for (int pages = 0; pages < PAGES_PLANNED_AT_ONCE && !planDone && prefetcher->waiting() < PHOTOS_AHEAD; ++pages)
        planNextPage();
}

void PhotosPrintDocument::planNextPage()
{
    SL_ASSERT(context != nullptr && context->graphics != nullptr && planner);
    PageContext& page = *context;
    if (!planPainter) {
        // Text is measured as on the page: a device of the same resolution.
        const QPaintDevice& device = *page.graphics->device();
        planImage = QImage(1, 1, QImage::Format_RGB32);
        planImage.setDotsPerMeterX(int(device.logicalDpiX() / 0.0254 + 0.5));
        planImage.setDotsPerMeterY(int(device.logicalDpiY() / 0.0254 + 0.5));
        planPainter = std::make_unique<QPainter>(&planImage);
    }
    planPainter->setTransform(page.graphics->transform());
    PageContext planContext;
    planContext.graphics = planPainter.get();
    planContext.marginRect = page.marginRect;
    planContext.printerSettings = page.printerSettings;
    const bool wanted = getPrintController()->isPageWanted(page, plannedPage, false);

    const QRect pageContent = contentRect;
    const bool pageDrawing = drawing;
    const int pageNumber = curPage;
    planning = true;
    curPage = plannedPage;
    plannedPhotos.clear();
    try {
        renderPage(planContext, wanted, *planner);
        planDone = !planContext.morePages;
    } catch (...) {
        // The page drawn for real meets the same failure and reports it.
        planDone = true;
    }
    planning = false;
    contentRect = pageContent;
    drawing = pageDrawing;
    curPage = pageNumber;
    ++plannedPage;
    for (PhotoPrefetcher::Photo& photo : plannedPhotos) {
        photo.path = pathAhead(items[photo.item].image.imageID);
        prefetcher->add(std::move(photo));
    }
    plannedPhotos.clear();
}

std::filesystem::path PhotosPrintDocument::pathAhead(int32_t imageID)
{
    try {
        Data::Image record;
        std::filesystem::path path;
        const bool ready = quietGopher->fetchImage(imageID, record, path) == Data::ImageGopher::IMAGE_READY;
        // A copy read back (from a disc) is decoded in page order from the
        // bytes checked then: bytes held ahead would grow with the pages
        // planned, and its file may hold others by the time it is read.
        if (Utils::Buffer checked; quietGopher->takeCheckedBytes(checked))
            return {};
        if (ready && Data::ImageGopher::hasConnectedFile(Data::ImageGopher::getImageFileStatus(imageID)) &&
            !Images::UnreadablePictures::isKnown(path))
            return path;
    } catch (const SLException&) {
        // Left to the fetch in page order.
    }
    return {};
}

void PhotosPrintDocument::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        curPage = 1;
        if (prefetcher)
            startPlanning();
    } else {
        SL_ASSERT(curPage > 1);
        --curPage;
    }
    if (printer)
        printer->rewindPage(toFirstPage);
}

void PhotosPrintDocument::printPage(PageContext& pageContext)
{
    PrintController& controller = *getPrintController();
    const bool wanted = controller.isPageWanted(pageContext, curPage, false);
    renderPage(pageContext, wanted, *printer);
    ++curPage;
    if (!wanted && !pageContext.morePages && !pageContext.cancel &&
        controller.isPageWanted(pageContext, curPage - 1, true)) {
        // A preview beyond the end shows the last page: draw it again.
        rewindPage(false);
        pageContext.morePages = true;
        renderPage(pageContext, true, *printer);
        ++curPage;
    }
}

void PhotosPrintDocument::renderPage(PageContext& pageContext, bool draw, PhotosLayoutPrinter& layout)
{
    // A page planned ahead is rendered inside the drawing of another.
    struct Restore {
        PhotosPrintDocument& document;
        PageContext* previous;
        ~Restore() { document.context = previous; }
    } restore{*this, context};
    context = &pageContext;
    drawing = draw;
    QPainter& painter = graphics();
    if (drawing)
        getPrintController()->clipToMargins(painter, *this, pageContext);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    contentRect = QRect(0, 0, pageContext.marginRect.width(), pageContext.marginRect.height());
    drawFooter();
    layout.printPage(pageContext);
}

QPainter& PhotosPrintDocument::graphics() const
{
    SL_ASSERT(context != nullptr && context->graphics != nullptr);
    return *context->graphics;
}

QFont PhotosPrintDocument::pageFont(const QString& family, qreal points, int weight) const
{
    return PageText::makeFont(family, points, *graphics().device(), weight);
}

void PhotosPrintDocument::drawFooter()
{
    const FooterOptions& footer = options.getFooter();
    if (!footer.showPageNumbers && !footer.showCurrentDate)
        return;
    QPainter& painter = graphics();
    painter.save();
    const QString pageText = footer.showPageNumbers
                                 ? QString::fromStdWString(Utils::formatted(Utils::StringTable::get(425), curPage))
                                 : QString();
    const QString dateText =
        footer.showCurrentDate ? QString::fromStdWString(Utils::formatDateTime(printTime, true, true, false)) : QString();
    const QFont font = pageFont(QStringLiteral("Times New Roman"), 10);
    PageText::TextBlock measure(pageText + dateText, font, painter.device());
    const qreal h = measure.layout(1e6).height();
    const QRectF rect(contentRect.x() + 0.5, contentRect.y() + contentRect.height() - h - 0.5,
                      contentRect.width() - 1, h);
    if (drawing && !planning) {
        painter.setPen(Qt::black);
        if (!pageText.isEmpty()) {
            PageText::TextBlock text(pageText, font, painter.device());
            text.layout(rect.width(), 1, false, Qt::AlignRight);
            text.draw(painter, rect.topLeft());
        }
        if (!dateText.isEmpty()) {
            PageText::TextBlock text(dateText, font, painter.device());
            text.layout(rect.width(), 1, false, Qt::AlignLeft);
            text.draw(painter, rect.topLeft());
        }
    }
    painter.restore();
    contentRect.setHeight(std::max(1, contentRect.height() - int(h * 2)));
}

QSizeF PhotosPrintDocument::drawText(const tstring& text, qreal x, qreal y, qreal width, int lines,
                                     const QColor& colour, const QString& family, qreal points, int weight,
                                     bool shrinkToFit, bool measureOnly, Qt::Alignment alignment, bool elideAtWord,
                                     qreal maxHeight)
{
    QPainter& painter = graphics();
    const QString plain = QString::fromStdWString(plainText(text));
    qreal size = points;
    std::unique_ptr<PageText::TextBlock> block;
    QSizeF measured;
    for (;;) {
        block = std::make_unique<PageText::TextBlock>(plain, pageFont(family, size, weight), painter.device());
        measured = block->layout(width, lines, elideAtWord, alignment);
        if (maxHeight > 0 && measured.height() > maxHeight && block->lineCount() > 0) {
            const qreal lineHeight = measured.height() / block->lineCount();
            const int fitting = std::max(1, int(maxHeight / lineHeight));
            measured = block->layout(width, lines > 0 ? std::min(lines, fitting) : fitting, elideAtWord, alignment);
        }
        if (!shrinkToFit || !block->isElided() || size - 1 < 6)
            break;
        size -= 1;
    }
    if (!measureOnly && drawing && !planning) {
        painter.save();
        painter.setPen(colour);
        block->draw(painter, QPointF(x, y));
        painter.restore();
    }
    return measured;
}

QSize PhotosPrintDocument::drawCaptions(const DocumentItem& item, int x, int y, int width, bool showDate,
                                        bool showFilename, bool showDescription, bool descriptionFirst,
                                        bool measureOnly)
{
    SL_ASSERT(width > 0);
    const Data::Image& image = item.image;
    const bool description = showDescription && !image.description.empty();
    const int count = int(showDate) + int(showFilename) + int(description);
    if (count == 0)
        return QSize(0, 0);
    const QColor black(Qt::black);
    const QColor grey(64, 64, 64);
    bool greyNext = !descriptionFirst && count == 2;
    auto nextColour = [&] {
        if (descriptionFirst)
            return black;
        const QColor colour = greyNext ? grey : black;
        greyNext = !greyNext;
        return colour;
    };
    const bool shrink = !descriptionFirst;
    qreal top = y + 5;
    qreal widest = 0;
    auto block = [&](const tstring& text, const QString& family, qreal points, int weight, int lines) {
        const QSizeF size = drawText(text, x, top, width, lines, nextColour(), family, points, weight, shrink,
                                     measureOnly);
        widest = std::max(widest, size.width());
        top += size.height();
    };
    if (descriptionFirst && description) {
        block(image.description, QStringLiteral("Arial"), 10, QFont::Bold, 5);
        if (showDate || showFilename)
            top += 5;
    }
    if (showDate)
        block(Utils::formatDateTime(image.timeCreated, true, false, false), QStringLiteral("Arial"), 8, QFont::Normal, 1);
    if (showFilename)
        block(fileNameOf(image), QStringLiteral("Courier New"), 8, QFont::Normal, 2);
    if (!descriptionFirst && description)
        block(image.description, QStringLiteral("Arial"), 8, QFont::Normal, 2);
    return QSize(int(widest), int(top - y));
}

size_t PhotosPrintDocument::indexOf(const DocumentItem& item) const
{
    if (items.empty() || &item < items.data() || &item >= items.data() + items.size())
        return SIZE_MAX;
    return size_t(&item - items.data());
}

QSize PhotosPrintDocument::decodeSizeFor(const DocumentItem& item, const QRect& rect, bool rotate, bool crop,
                                         QSize& onPage)
{
    PrintController& controller = *getPrintController();
    const QSize turned = rotate ? item.imageSize.transposed() : item.imageSize;
    onPage = crop || turned.isEmpty() ? rect.size() : ImageUtils::fitSize(turned, rect.size(), true, true);
    // The device pixels the photo covers, at most 300 per inch.
    const QRect device = controller.rectToDevice(*this, *context, graphics(),
                                                 QRect(rect.topLeft(), onPage));
    const QSize wanted(std::max(1, std::min(device.width(), int(onPage.width() * MAX_PIXELS_PER_INCH / 100))),
                       std::max(1, std::min(device.height(), int(onPage.height() * MAX_PIXELS_PER_INCH / 100))));
    // The size to decode at: the part shown covers `wanted`, never above
    // the photo's own size.
    if (turned.isEmpty())
        return rotate ? wanted.transposed() : wanted;
    const QRect part = crop ? cropPart(turned, rect.size()) : QRect(QPoint(0, 0), turned);
    const double scale = std::min(1.0, std::max(double(wanted.width()) / std::max(1, part.width()),
                                                double(wanted.height()) / std::max(1, part.height())));
    const QSize full(std::max(1, int(std::lround(turned.width() * scale))),
                     std::max(1, int(std::lround(turned.height() * scale))));
    return rotate ? full.transposed() : full;
}

PhotoPrefetcher::Photo PhotosPrintDocument::photoFor(const DocumentItem& item, const QRect& rect, bool rotate,
                                                     bool crop, QSize& onPage)
{
    PhotoPrefetcher::Photo photo;
    photo.item = indexOf(item);
    photo.decodeSize = decodeSizeFor(item, rect, rotate, crop, onPage);
    photo.rotate = rotate;
    if (crop) {
        const QSize turned = rotate ? photo.decodeSize.transposed() : photo.decodeSize;
        const QRect part = cropPart(turned, rect.size());
        if (part.size() != turned)
            photo.part = part;
    }
    return photo;
}

void PhotosPrintDocument::printBitmap(const DocumentItem& item, const QRect& rect, bool rotate, bool crop,
                                      bool centreVertically)
{
    static const auto category = Logging::getCategory("PhotosPrintDocument::printBitmap");
    if (!drawing || rect.width() <= 0 || rect.height() <= 0)
        return;
    QSize onPage;
    if (planning) {
        const PhotoPrefetcher::Photo photo = photoFor(item, rect, rotate, crop, onPage);
        if (photo.item != SIZE_MAX)
            plannedPhotos.push_back(photo);
        return;
    }
    PrintController& controller = *getPrintController();
    QPainter& painter = graphics();
    try {
        const PhotoPrefetcher::Photo photo = photoFor(item, rect, rotate, crop, onPage);
        QImage picture;
        if (controller.isPreview()) {
            const auto markPlace = [&] {
                const QSize drawn = crop || onPage.isEmpty() ? rect.size() : onPage;
                const int x = rect.x() + (rect.width() - drawn.width()) / 2;
                const int y = centreVertically ? rect.y() + (rect.height() - drawn.height()) / 2
                                               : rect.y() + rect.height() - drawn.height();
                drawUnprintablePlace(item, QRect(QPoint(x, y), drawn));
            };
            // A photo whose copies are all damaged is marked as one that
            // has no file: the print leaves it out too.
            if (isUnprintable(item.image.imageID) || hasNoIntactCopy(item.image.imageID)) {
                markPlace();
                return;
            }
            picture = loadThumbnail(item);
            if (picture.isNull()) {
                // Its picture may just have been found to fail.
                if (isUnprintable(item.image.imageID))
                    markPlace();
                return;
            }
            if (rotate)
                picture = picture.transformed(QTransform().rotate(90));
            if (crop) {
                const QRect part = cropPart(picture.size(), rect.size());
                if (part.size() != picture.size())
                    picture = picture.copy(part);
            }
        } else {
            // Decoded turned and cut as drawn.
            picture = loadPicture(item, photo);
            if (picture.isNull()) {
                leftOut.insert(item.image.imageID);
                return;
            }
        }
        const QSize drawn = crop ? onPage : ImageUtils::fitSize(picture.size(), rect.size(), true, true);
        const int x = rect.x() + (rect.width() - drawn.width()) / 2;
        const int y = centreVertically ? rect.y() + (rect.height() - drawn.height()) / 2
                                       : rect.y() + rect.height() - drawn.height();
        painter.save();
        painter.setClipRect(contentRect, Qt::IntersectClip);
        painter.drawImage(QRect(QPoint(x, y), drawn), picture);
        painter.restore();
    } catch (const ActivityException& e) {
        if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
            throw;
        // The user cancelled (the progress window while a photo was read
        // or decoded, or a prompt for a disc): the whole run ends.
        context->cancel = true;
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Printing image '%s' failed", fileNameOf(item.image));
        if (controller.isPreview())
            return;
        if (unprintableAccepted && isUnprintable(item.image.imageID)) {
            // The user chose to print without it.
            leftOut.insert(item.image.imageID);
            return;
        }
        // Abort ends the run here; Ignore leaves the cell empty.
        ErrorHandler::reportIgnorableException(e, 10031, fileNameOf(item.image));
        leftOut.insert(item.image.imageID);
    }
}

void PhotosPrintDocument::drawUnprintablePlace(const DocumentItem& item, const QRect& place)
{
    if (place.width() <= 0 || place.height() <= 0)
        return;
    QPainter& painter = graphics();
    painter.save();
    painter.setClipRect(contentRect, Qt::IntersectClip);
    painter.fillRect(place, Qt::white);
    // Seen at any scale: lines of two screen pixels.
    QPen pen(QColor(200, 0, 0));
    pen.setCosmetic(true);
    pen.setWidthF(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(place);
    pen.setColor(QColor(200, 0, 0, 110));
    painter.setPen(pen);
    painter.drawLine(place.topLeft(), place.bottomRight());
    painter.drawLine(place.topRight(), place.bottomLeft());

    // The file name as large as the place allows, on white over the cross.
    const QString name = QString::fromStdWString(fileNameOf(item.image));
    const qreal width = place.width() * 0.9;
    constexpr qreal MEASURED_POINTS = 10;
    PageText::TextBlock measure(name, pageFont(QStringLiteral("Arial"), MEASURED_POINTS, QFont::Bold),
                                painter.device());
    const QSizeF natural = measure.layout(1e6, 1);
    qreal points = MEASURED_POINTS;
    if (natural.width() > 0 && natural.height() > 0)
        points = std::clamp(std::min(MEASURED_POINTS * width / natural.width(),
                                     MEASURED_POINTS * place.height() * 0.25 / natural.height()),
                            4.0, 28.0);
    PageText::TextBlock text(name, pageFont(QStringLiteral("Arial"), points, QFont::Bold), painter.device());
    const QSizeF size = text.layout(width, 1, false, Qt::AlignHCenter);
    const QPointF topLeft(place.x() + (place.width() - width) / 2, place.y() + (place.height() - size.height()) / 2);
    const qreal pad = size.height() * 0.15;
    const qreal textLeft = topLeft.x() + (width - size.width()) / 2;
    painter.fillRect(QRectF(textLeft - pad, topLeft.y() - pad, size.width() + 2 * pad, size.height() + 2 * pad),
                     Qt::white);
    painter.setPen(QColor(160, 0, 0));
    text.draw(painter, topLeft);
    painter.restore();
}

QImage PhotosPrintDocument::loadThumbnail(const DocumentItem& item)
{
    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder thumbnail;
    int32_t requestID = 0;
    Data::theDataManager.getThumbnail(item.image.imageID, state, thumbnail, requestID, true);
    if (state == THUMBNAIL_PENDING) {
        pendingThumbnails.push_back(requestID);
        return QImage();
    }
    if (state == THUMBNAIL_FAILED_INVALID_FILE || state == THUMBNAIL_MISSING_NO_FILE) {
        // Known not to give a picture: nothing is asked again, the photo
        // is marked when no other file of it can be printed.
        recheckPhoto(item.image.imageID);
        return QImage();
    }
    if (state != THUMBNAIL_OK || !thumbnail)
        throw SLException(L"No thumbnail");
    return *thumbnail;
}

QImage PhotosPrintDocument::loadPicture(const DocumentItem& item, PhotoPrefetcher::Photo photo)
{
    PrintController& controller = *getPrintController();
    Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance();
    const auto lines = progress ? progress->getLines() : std::array<Utils::UI::ProgressLine, 2>();
    Data::Image record;
    std::filesystem::path path;
    // A photo the user chose to print without is not asked about again.
    Data::ImageGopher& fetcher =
        unprintableAccepted && isUnprintable(item.image.imageID) ? *acceptedGopher : *gopher;
    const auto status = fetcher.fetchImage(item.image.imageID, record, path);
    std::shared_ptr<const Utils::Buffer> checked;
    if (Utils::Buffer bytes; fetcher.takeCheckedBytes(bytes))
        checked = std::make_shared<const Utils::Buffer>(std::move(bytes));
    if (progress)
        progress->setLines(lines);
    if (!controller.isPreview())
        failedCopies.noteFetch(fetcher, item.image.imageID, fileNameOf(item.image),
                               status == Data::ImageGopher::IMAGE_READY);
    if (status != Data::ImageGopher::IMAGE_READY) {
        // The gopher told the user (who chose to go on), or the user
        // skipped the photo's disc: the cell stays empty.
        static const auto category = Logging::getCategory("PhotosPrintDocument::printBitmap");
        Logging::warn(category, L"Printing image '%s' failed: no file to read (status %d)", fileNameOf(item.image),
                      int(status));
        return QImage();
    }
    // A file that gave no picture, unchanged since, fails as it did: it is
    // not read and decoded again.
    tstring known;
    if (Images::UnreadablePictures::isKnown(path, &known))
        throw SLException(Utils::formatted(L"The file \"%s\" gives no picture: %s", Utils::pathToText(path), known));
    // A large photo takes a while: the progress window's Cancel is heard
    // while it is read and decoded, here or on a worker.
    Images::ProgressObserver* observer = controller.getProgressObserver();
    photo.path = path;
    photo.bytes = checked;
    // The file as it stands before this read (a photo read ahead was read
    // earlier: it is remembered only when the file has not changed since).
    Utils::FileStamp before;
    const bool stamped = Utils::getFileStamp(path, before);
    try {
        if (prefetcher && photo.item != SIZE_MAX) {
            planAhead();
            const auto goOn = [observer] { return observer == nullptr || observer->onProgress(0); };
            if (std::optional<QImage> picture = prefetcher->take(photo, goOn))
                return std::move(*picture);
        }
        return decoder(photo, observer);
    } catch (const ActivityException&) {
        throw;
    } catch (const Utils::Exceptions::SystemException&) {
        throw; // a failed read may pass
    } catch (const SLException& e) {
        // Its bytes give no picture: known from now on, to the views.
        Utils::FileStamp after;
        if (stamped && Utils::getFileStamp(path, after) && after == before)
            Images::UnreadablePictures::remember(path, before, e);
        throw;
    }
}

} // namespace Print
