#include "Print/PhotosPrintDocument.h"

#include "Data/DataManager.h"
#include "Data/ImageGopher.h"
#include "Data/InlineNote.h"
#include "Data/Revision.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Print/BookPrinter.h"
#include "Print/ContactSheetPrinter.h"
#include "Print/IndividualPhotosPrinter.h"
#include "Print/PageContext.h"
#include "Print/PageText.h"
#include "Print/PrintController.h"
#include "Utils/Buffer.h"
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

namespace Print {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;

namespace {

// Photos on paper need no more than this.
constexpr double MAX_PIXELS_PER_INCH = 300;

tstring plainText(const tstring& text)
{
    tstring plain = text;
    WebAlbums::HtmlConverter converter(WebAlbums::HtmlConverter::OUTPUT_TEXT);
    converter.convert(plain);
    return plain;
}

QSize uprightSize(const Data::Image& image)
{
    const Data::Revision revision = image.getCurrentRevision();
    return QSize(revision.width, revision.height);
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

PhotosPrintDocument::~PhotosPrintDocument() { cancelPendingThumbnails(); }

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
    if (options.printWhat != printWhatBuilt)
        buildItems();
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

void PhotosPrintDocument::cancelPendingThumbnails()
{
    if (!pendingThumbnails.empty())
        Data::theDataManager.cancelThumbnailRequests(pendingThumbnails);
    pendingThumbnails.clear();
}

// ---------------------------------------------------------------------------

void PhotosPrintDocument::beginPrint(bool& cancel)
{
    cancel = false;
    rewindPage(true);
    printTime = int64_t(std::time(nullptr));
    ErrorHandler::resetIgnoreAll();
    gopher = std::make_unique<Data::ImageGopher>();
    gopher->setProgressLine(1);
    // Requests of an earlier preview stay: their thumbnails are on the way.
    pendingThumbnails.clear();
    SL_ASSERT(printer != nullptr);
    printer->beginPrint();
}

void PhotosPrintDocument::endPrint()
{
    if (printer)
        printer->endPrint();
}

void PhotosPrintDocument::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        curPage = 1;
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
    renderPage(pageContext, wanted);
    ++curPage;
    if (!wanted && !pageContext.morePages && !pageContext.cancel &&
        controller.isPageWanted(pageContext, curPage - 1, true)) {
        // A preview beyond the end shows the last page: draw it again.
        rewindPage(false);
        pageContext.morePages = true;
        renderPage(pageContext, true);
        ++curPage;
    }
}

void PhotosPrintDocument::renderPage(PageContext& pageContext, bool draw)
{
    context = &pageContext;
    drawing = draw;
    struct Forget {
        PhotosPrintDocument& document;
        ~Forget() { document.context = nullptr; }
    } forget{*this};
    QPainter& painter = graphics();
    if (drawing)
        getPrintController()->clipToMargins(painter, *this, pageContext);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    contentRect = QRect(0, 0, pageContext.marginRect.width(), pageContext.marginRect.height());
    drawFooter();
    printer->printPage(pageContext);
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
    if (drawing) {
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
    if (!measureOnly && drawing) {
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
        block(image.getFileName(), QStringLiteral("Courier New"), 8, QFont::Normal, 2);
    if (!descriptionFirst && description)
        block(image.description, QStringLiteral("Arial"), 8, QFont::Normal, 2);
    return QSize(int(widest), int(top - y));
}

void PhotosPrintDocument::printBitmap(const DocumentItem& item, const QRect& rect, bool rotate, bool crop,
                                      bool centreVertically)
{
    static const auto category = Logging::getCategory("PhotosPrintDocument::printBitmap");
    if (!drawing || rect.width() <= 0 || rect.height() <= 0)
        return;
    PrintController& controller = *getPrintController();
    QPainter& painter = graphics();
    try {
        const QSize turned = rotate ? item.imageSize.transposed() : item.imageSize;
        const QSize onPage = crop || turned.isEmpty() ? rect.size() : ImageUtils::fitSize(turned, rect.size(), true, true);
        // The device pixels the photo covers, at most 300 per inch.
        const QRect device = controller.rectToDevice(*this, *context, painter, QRect(rect.topLeft(), onPage));
        const QSize wanted(std::max(1, std::min(device.width(), int(onPage.width() * MAX_PIXELS_PER_INCH / 100))),
                           std::max(1, std::min(device.height(), int(onPage.height() * MAX_PIXELS_PER_INCH / 100))));
        // The size to decode at: the part shown covers `wanted`, never above
        // the photo's own size.
        QSize decodeSize = rotate ? wanted.transposed() : wanted;
        if (!turned.isEmpty()) {
            const QRect part = crop ? cropPart(turned, rect.size()) : QRect(QPoint(0, 0), turned);
            const double scale = std::min(1.0, std::max(double(wanted.width()) / std::max(1, part.width()),
                                                        double(wanted.height()) / std::max(1, part.height())));
            const QSize full(std::max(1, int(std::lround(turned.width() * scale))),
                             std::max(1, int(std::lround(turned.height() * scale))));
            decodeSize = rotate ? full.transposed() : full;
        }
        QImage picture = loadPicture(item, decodeSize);
        if (picture.isNull())
            return;
        if (rotate)
            picture = picture.transformed(QTransform().rotate(90));
        QSize drawn = onPage;
        if (crop) {
            const QRect part = cropPart(picture.size(), rect.size());
            if (part.size() != picture.size())
                picture = picture.copy(part);
        } else {
            drawn = ImageUtils::fitSize(picture.size(), rect.size(), true, true);
        }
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
        // The user cancelled a prompt for a disc: the whole run ends.
        context->cancel = true;
    } catch (const SLException& e) {
        Logging::logException(category, e, L"Printing image '%s' failed", item.image.getFileName());
        if (!controller.isPreview())
            ErrorHandler::reportIgnorableException(e, 10031, item.image.getFileName());
    }
}

QImage PhotosPrintDocument::loadPicture(const DocumentItem& item, const QSize& decodeSize)
{
    PrintController& controller = *getPrintController();
    if (controller.isPreview()) {
        ThumbnailState state = NO_THUMBNAIL_HERE;
        ThumbnailHolder thumbnail;
        int32_t requestID = 0;
        Data::theDataManager.getThumbnail(item.image.imageID, state, thumbnail, requestID, true);
        if (state == THUMBNAIL_PENDING) {
            pendingThumbnails.push_back(requestID);
            return QImage();
        }
        if (state != THUMBNAIL_OK || !thumbnail)
            throw SLException(L"No thumbnail");
        return *thumbnail;
    }
    Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance();
    const auto lines = progress ? progress->getLines() : std::array<Utils::UI::ProgressLine, 2>();
    Data::Image record;
    std::filesystem::path path;
    const auto status = gopher->fetchImage(item.image.imageID, record, path);
    if (progress)
        progress->setLines(lines);
    if (status != Data::ImageGopher::IMAGE_READY)
        throw ActivityException(Utils::formatted(L"Can't fetch %s", item.image.getFileName()),
                                Utils::Exceptions::REASON_OTHER_ERROR);
    // A large photo takes a while: the progress window's Cancel is heard
    // while it is read and decoded.
    Images::ProgressObserver* observer = controller.getProgressObserver();
    Utils::Buffer bytes;
    Utils::readFile(path, bytes, observer);
    CNBitmap bitmap;
    bitmap.decodeResized(bytes.data(), bytes.length(), path, decodeSize.width(), decodeSize.height(), observer);
    return bitmap.toQImage().copy();
}

} // namespace Print
