// The document the print window prints: chosen photos, or an album section
// with its subsections, flattened into items and handed page by page to
// the layout of the print options (contact sheet, individual photos,
// printed album). It also gives the layouts their drawing services: a photo
// into a rectangle, the caption block under a photo, a text block that
// shrinks its font to fit, and the footer.
//
// On the preview photos come from the catalogue's thumbnails (never a
// prompt; a thumbnail not ready yet leaves the cell empty and is asked for,
// see getPendingThumbnails). On a printer each photo is fetched through a
// gopher (which may ask for a disc) and decoded at the size it has on paper,
// at most 300 pixels per inch. A photo that cannot be printed is reported
// (Abort, Ignore, Ignore All) on a printer; Ignore leaves its cell empty,
// as does a disc the user skipped (asked once), and the run goes on:
// getLeftOutPhotos then counts those photos, for the one message at the
// run's end. Abort, and Cancel on the prompt for a disc, end the run like
// the progress window's Cancel: nothing is delivered. Photos known
// beforehand not to print (no file left, or a file that gave no picture:
// damaged, or no picture at all) are listed by checkPhotos, so that the
// print window says so before the job; each photo's picture is tried once
// (a photo without a thumbnail is given one), and one found to fail later
// joins them (recheckPhoto). User-interface thread.
//
// On a printer the photos of the coming pages are read and decoded ahead on
// workers (PhotoPrefetcher): a second layout of the same kind walks a page
// or two ahead of the one drawn, without painting, and lists the photos it
// places with the sizes they will be decoded at. Only photos whose file is
// on a connected medium are read ahead; the fetch that may ask for a disc
// stays on this thread, in page order.
#pragma once

#include "Data/FailedCopies.h"
#include "Print/DocumentItem.h"
#include "Print/PhotoPrefetcher.h"
#include "Print/PrintDocument.h"
#include "Print/PrintOptions.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class QPainter;

namespace Data {
class ImageGopher;
class Section;
}

namespace Print {

class BookPrinter;
class ContactSheetPrinter;
class IndividualPhotosPrinter;
class PhotosLayoutPrinter;
struct PageContext;

class PhotosPrintDocument : public PrintDocument {
public:
    PhotosPrintDocument();
    ~PhotosPrintDocument() override;

    // The chosen images (copies are kept) and the section of "Entire
    // Album" (INVALID_ID: none); rebuilds the items and the job's name.
    void setItems(const std::vector<Data::Image>& images, int32_t sectionID);
    // Copies the options and chooses the layout; rebuilds the items when
    // the choice between the photos and the album changed.
    void setOptions(const PrintOptions& options);
    // Updates the image records the items hold (a changed file, a new
    // description) from the catalogue.
    void refreshImage(const Data::Image& image);

    const PrintOptions& getOptions() const { return options; }
    const std::vector<DocumentItem>& getItems() const { return items; }
    // The thumbnails the last preview asked for and did not have yet.
    const std::vector<int32_t>& getPendingThumbnails() const { return pendingThumbnails; }
    // Forgets (and cancels) those requests.
    void cancelPendingThumbnails();
    // The photos the last run on a printer left out (unreadable, missing,
    // or on a disc that was skipped), each counted once.
    int getLeftOutPhotos() const { return int(leftOut.size()); }
    // The copies on discs the last run passed over, of photos left out or
    // printed from another copy.
    const Data::FailedCopies::RunCopies& getFailedCopies() const { return failedCopies; }

    // A photo of the document that cannot be printed: no file of it is left
    // that could give its picture (each one on a connected medium is gone,
    // cannot be read, or gave no picture and has not changed since; a file
    // on a medium not connected may still be asked for, so it counts as
    // there).
    struct UnprintablePhoto {
        int32_t imageID;
        tstring fileName;
    };
    // Looks at the files of the document's photos again (the items do it
    // when they are built), without a prompt and without a change to the
    // catalogue, and asks the thumbnail workers for the pictures not tried
    // yet. The preview draws the places of those photos empty, crossed out,
    // with their file names.
    void checkPhotos();
    // A photo whose picture was found to fail, or to be back: looks at its
    // files again. True when the photo is one of the document's and the
    // list of those that cannot be printed changed.
    bool recheckPhoto(int32_t imageID);
    // Whether the image is one of the document's photos.
    bool holdsPhoto(int32_t imageID) const { return photoIDs.count(imageID) > 0; }
    // In the order of the items, each photo once.
    const std::vector<UnprintablePhoto>& getUnprintablePhotos() const { return unprintable; }
    // The user was told of the photos that cannot be printed and chose to
    // print the others: a run on a printer leaves them out without asking
    // again (and counts them), unless a file of theirs is back by then.
    void setUnprintableAccepted(bool accepted) { unprintableAccepted = accepted; }
    bool isDrawing() const { return drawing; }
    // What reads and decodes a photo for a run on a printer, here and on
    // the workers (PhotoPrefetcher::decode unless set): tests count the
    // reads with it.
    void setDecoder(PhotoPrefetcher::Decoder photoDecoder) { decoder = std::move(photoDecoder); }
    // The layouts, to read what they placed on the page laid out last.
    const ContactSheetPrinter& getContactSheetPrinter() const;
    const IndividualPhotosPrinter& getIndividualPhotosPrinter() const;
    const BookPrinter& getBookPrinter() const;

    // -- Services for the layouts (valid while a page is rendered) ----------
    PrintOptions options;
    std::vector<DocumentItem> items;
    QRect contentRect;
    bool drawing = false;
    PageContext* context = nullptr;
    int curPage = 1;

    QPainter& graphics() const;
    // The photo into the rectangle (page units from the margins' corner):
    // turned a quarter when `rotate`, its centre cut to the rectangle's
    // proportions when `crop`, else fitted; centred horizontally, and
    // vertically or on the bottom edge.
    void printBitmap(const DocumentItem& item, const QRect& rect, bool rotate, bool crop, bool centreVertically);
    // The caption block under a photo, at (x, y) in `width`: its size
    // (widest line, height). descriptionFirst: the printed album's form.
    QSize drawCaptions(const DocumentItem& item, int x, int y, int width, bool showDate, bool showFilename,
                       bool showDescription, bool descriptionFirst, bool measureOnly);
    // A text block centred in `width`, at most `lines` lines (0: any),
    // shrinking its size down to 6 points while text is cut when
    // shrinkToFit; its measured size.
    QSizeF drawText(const tstring& text, qreal x, qreal y, qreal width, int lines, const QColor& colour,
                    const QString& family, qreal points, int weight, bool shrinkToFit, bool measureOnly,
                    Qt::Alignment alignment = Qt::AlignHCenter, bool elideAtWord = false, qreal maxHeight = 0);
    // A font of so many points for the page being rendered.
    QFont pageFont(const QString& family, qreal points, int weight = QFont::Normal) const;

protected:
    void beginPrint(bool& cancel) override;
    void endPrint() override;
    void printPage(PageContext& context) override;
    void rewindPage(bool toFirstPage) override;

private:
    void buildItems();
    void addSectionItems(Data::Section& section, int depth);
    void updateDocumentName();
    void renderPage(PageContext& context, bool draw, PhotosLayoutPrinter& layout);
    // The photo's size in the device's pixels that is worth decoding
    // (at most 300 per inch, never above its own), and the size it takes on
    // the page in page units.
    QSize decodeSizeFor(const DocumentItem& item, const QRect& rect, bool rotate, bool crop, QSize& onPage);
    // The item's index in `items` (SIZE_MAX: not one of them).
    size_t indexOf(const DocumentItem& item) const;
    // Work ahead of the page: the planning layout back at the first page,
    // and more pages planned while fewer than a few photos wait.
    void startPlanning();
    void planAhead();
    void planNextPage();
    // The file to read ahead for an image: empty unless it is ready without
    // a prompt on a connected medium.
    std::filesystem::path pathAhead(int32_t imageID);
    std::unique_ptr<PhotosLayoutPrinter> makeLayout();
    void drawFooter();
    // The photo as drawn in `rect`: its item, the size to decode at and
    // its shape (turned, the part kept).
    PhotoPrefetcher::Photo photoFor(const DocumentItem& item, const QRect& rect, bool rotate, bool crop,
                                    QSize& onPage);
    // The photo's thumbnail for a preview (null while it is on its way).
    QImage loadThumbnail(const DocumentItem& item);
    bool isUnprintable(int32_t imageID) const;
    // Puts the photo among those that cannot be printed, in the order of
    // the items.
    void listUnprintable(int32_t imageID);
    // Every copy of the photo's version that can be reached without asking
    // for a disc was read back and none matched: the print would leave it
    // out. Read once a document, when its place is first drawn on the
    // preview; such a photo joins the unprintable ones.
    bool hasNoIntactCopy(int32_t imageID);
    void askForPictures();
    void cancelPictureRequests();
    // On the preview, the place of a photo that cannot be printed.
    void drawUnprintablePlace(const DocumentItem& item, const QRect& place);
    // The photo's file decoded in the photo's size and shape, by a worker
    // ahead of the page where it could; null when the fetch found no file
    // to read (the user was told, or skipped its disc).
    QImage loadPicture(const DocumentItem& item, PhotoPrefetcher::Photo photo);

    std::vector<Data::Image> images;
    bool haveItems = false;
    int32_t sectionID;
    int printWhatBuilt = -1;
    int64_t printTime = 0;
    std::unique_ptr<Data::ImageGopher> gopher;
    std::unique_ptr<ContactSheetPrinter> contactSheetPrinter;
    std::unique_ptr<IndividualPhotosPrinter> individualPhotosPrinter;
    std::unique_ptr<BookPrinter> bookPrinter;
    PhotosLayoutPrinter* printer = nullptr;
    std::vector<int32_t> pendingThumbnails;
    std::set<int32_t> leftOut;
    Data::FailedCopies::RunCopies failedCopies;
    std::vector<UnprintablePhoto> unprintable;
    std::set<int32_t> unprintableIDs;
    // Of the photos drawn on the preview: whether they have no intact copy.
    std::map<int32_t, bool> intactCopyChecked;
    // The document's photos, and the thumbnails asked for to try their
    // pictures.
    std::set<int32_t> photoIDs;
    std::vector<int32_t> pictureRequests;
    bool unprintableAccepted = false;
    // The run's fetches for those photos: no question.
    std::unique_ptr<Data::ImageGopher> acceptedGopher;

    std::unique_ptr<Data::ImageGopher> quietGopher;
    std::unique_ptr<PhotosLayoutPrinter> planner;
    QImage planImage;
    std::unique_ptr<QPainter> planPainter;
    int plannedPage = 1;
    bool planDone = true;
    bool planning = false;
    std::vector<PhotoPrefetcher::Photo> plannedPhotos;
    std::unique_ptr<PhotoPrefetcher> prefetcher;
    PhotoPrefetcher::Decoder decoder = &PhotoPrefetcher::decode;
};

} // namespace Print
