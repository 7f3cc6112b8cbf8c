/*
 * Turns a catalogue record and the thumbnail options into the caption lines of an image's cell.
 * When an image is set, updateCaptions counts the lines wanted, has the base class prepare that
 * many boxes, fills them in a fixed order and rebuilds the list of text boxes. The editable
 * caption is a box of its own, made in the constructor and again by updateCaptions should it be
 * missing. The tags picture is loaded once and shared by all drawers.
 */
#include "UI/Views/ImageDrawer.h"

#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/TagsManager.h"
#include "Images/ImageResources.h"
#include "Options/ThumbOptions.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <QGuiApplication>

#include <algorithm>

using Data::INVALID_ID;

ImageDrawer::ImageDrawer()
{
    // Called for its effect: the picture is loaded with the first drawer, not in the middle of a
    // caption update.
    tagsPicture();
    layoutMode = LAYOUT_BELOW;
    createCaptionBox();
    rebuildTextBoxList();
}

const QImage& ImageDrawer::tagsPicture()
{
    static const QImage picture = [] {
        // The pixel ratio of the first call decides the picture's size for the rest of the run;
        // without an application object it is 1.0.
        QImage loaded = ImageResources::load(PICTURE_TAGS, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
        SL_ASSERT_MSG(!loaded.isNull(), L"bmpTags != NULL");
        return loaded;
    }();
    return picture;
}

void ImageDrawer::createCaptionBox()
{
    // Shift+Enter breaks the line; Enter ends editing.
    makeCaptionBox(true);
}

void ImageDrawer::setTextScale(double scale)
{
    BaseImageDrawer::setTextScale(scale);
    if (captionBox) {
        captionBox->font = captionFont;
        resetLayout();
        notifyChanged();
    }
}

void ImageDrawer::updateCaptions(const Data::Image& record)
{
    const Options::ThumbOptions& options = Options::theThumbOptions;
    if (!captionBox)
        createCaptionBox();
    // An untagged image gets no tags line at all, whereas the other lines appear whenever their
    // option is on.
    const bool showTags = options.showTags && !record.tags.empty();
    // Must count by the same conditions as the ifs below, since next() takes one prepared box per
    // call. File name and file size on, for a tagged image with showTags on, give 3.
    const int count = int(options.showFileName) + int(options.showFileType) + int(options.showFileSize)
                      + int(options.showDimensions) + int(options.showDateModified)
                      + int(options.showDateCreated) + int(showTags);
    prepareCaptionLines(count);

    // The revision is read only when a line shows it.
    Data::Revision revision;
    if ((options.showFileSize || options.showDimensions) && record.imageID != INVALID_ID)
        revision = record.getCurrentRevision();
    int n = 0;
    auto next = [&](const tstring& text) { captionLines[size_t(n++)]->setText(text); };
    const tstring fileName = record.getFileName();
    if (options.showFileName)
        next(fileName);
    if (options.showFileType)
        next(typeLine(Utils::pathFromText(fileName)));
    // Clamped before the cast, because a negative size would become a huge unsigned number.
    if (options.showFileSize)
        next(Utils::formatByteSize(uint64_t(std::max(revision.fileSize, 0))));
    if (options.showDimensions)
        next(Utils::formatImageDimensions(revision.width, revision.height));
    if (options.showDateModified) {
        tstring text;
        // Without an active file the line stays, but empty: it is already counted.
        if (record.activeFileID != INVALID_ID)
            text = Utils::formatDateTime(record.getActiveFile().timeModified, true, true, false);
        next(text);
    }
    if (options.showDateCreated)
        next(Utils::formatDateTime(record.timeCreated, true, false, false));
    if (showTags) {
        tstring names;
        Data::theTagsManager.getTagNamesText(record.tags, names);
        // n has not moved on yet, so this is the same box that next(names) fills below.
        TextBox& line = *captionLines[size_t(n)];
        line.bitmap = &tagsPicture();
        line.layoutHeightLimit = -2;
        next(names);
    }
    SL_ASSERT_MSG(n == count, L"n == numLines");
    rebuildTextBoxList();
}
