/*
 * Shows the Exif data of the current image as four labelled values and a two-column list of tags,
 * or a message when there is none. Each image change goes through reload, which picks one of these
 * two states and sets it through showExif. When the change concerns the same image, its metadata
 * is compared with the previous record first, and equal metadata leaves the display untouched.
 */
#include "UI/BigImage/ImageExifPanel.h"

#include "Images/ImageMetadata.h"
#include "Images/TagValue.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/DateTime.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_EXIF = 2300;
constexpr uint32_t IDS_NO_EXIF = 2302;
constexpr uint32_t IDS_LABELS[] = {2304, 2306, 2308, 2310};
constexpr uint32_t IDS_PROPERTY = 412;
constexpr uint32_t IDS_VALUE = 413;

using ::Utils::UI::text;

// The tags that hold a date and time ("YYYY:MM:DD hh:mm:ss").
bool isDateTag(uint32_t tag)
{
    return tag == 0x0132 || tag == 0x9003 || tag == 0x9004;
}

// A tag's value as shown: dates as the program's other dates are (the
// user's locale, the time as the camera recorded it), anything else as read.
QString shownValue(uint32_t tag, const Images::TagValue& value)
{
    if (isDateTag(tag)) {
        // A time of zero falls through to the text as read, so the row still shows what the file
        // holds.
        if (const int64_t time = Utils::parseExifDateTime(Images::ImageMetadata::dateTagText(value)))
            return QString::fromStdWString(Utils::formatDateTime(time, true, false, true));
    }
    return QString::fromStdWString(value.toString());
}

} // namespace

// The order of the entries is the order of the rows. ROW_COUNT must match their number, 36: a
// larger count would fill the array up with zeros, each giving a row for tag 0, and a smaller one
// would not compile.
const std::array<uint32_t, ImageExifPanel::ROW_COUNT> ImageExifPanel::LIST_TAGS = {
    0x9204, 0x920A, 0x010E, 0x010F, 0x0110, 0x0131, 0x9000, 0xA002, 0xA003, 0x0112, 0x011A, 0x011B,
    0x0128, 0x0132, 0x9003, 0x9004, 0xA001, 0x9286, 0x8822, 0x9203, 0x9205, 0x9206, 0x9207, 0x9208,
    0xA217, 0xA402, 0xA403, 0xA404, 0xA405, 0xA406, 0xA407, 0xA408, 0xA409, 0xA40A, 0xA40C, 0xA420,
};

ImageExifPanel::ImageExifPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageExifPanel"));
    useBaseBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    message = new QLabel(text(IDS_NO_EXIF), this);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    // One index ties a caption, its label and its value together; reload fills the values by the
    // same positions: aperture, shutter speed, ISO, flash.
    for (size_t i = 0; i < labels.size(); ++i) {
        labels[i] = new QLabel(text(IDS_LABELS[i]), this);
        Utils::UI::makeFontBold(labels[i]);
        values[i] = new QLabel(this);
        // The text comes from the image file; without this QLabel would detect markup in it and
        // render it.
        values[i]->setTextFormat(Qt::PlainText);
        values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(labels[i], int(i), 0);
        grid->addWidget(values[i], int(i), 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("exifTags"));
    list->setColumnCount(2);
    list->setHeaderLabels({text(IDS_PROPERTY), text(IDS_VALUE)});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    layout->addWidget(list, 1);
    // Takes up the free height while the list is hidden, which keeps the message at the top. When
    // the list is visible, its stretch of 1 wins.
    layout->addStretch(0);
    showExif(false);
}

QString ImageExifPanel::getTitle() const
{
    return text(IDS_EXIF);
}

void ImageExifPanel::onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage)
{
    // True only for two records of one valid image: 12 and 12 count as the same, 12 and 13 do not,
    // nor do two invalid ids.
    sameImage = prevImage.imageID != Data::INVALID_ID && prevImage.imageID == newImage.imageID;
    if (sameImage)
        previousImage = prevImage;
    reload(newImage);
    // Reset so that the flag, and with it the comparison against previousImage, holds for this one
    // call only.
    sameImage = false;
}

void ImageExifPanel::showExif(bool show)
{
    // The message and the Exif widgets replace each other; exactly one of the two groups is
    // switched on.
    exifShown = show;
    for (size_t i = 0; i < labels.size(); ++i) {
        labels[i]->setVisible(show);
        values[i]->setVisible(show);
    }
    list->setVisible(show);
    message->setVisible(!show);
}

void ImageExifPanel::reload(const Data::Image& newImage)
{
    // The old texts are cleared as well as hidden, so nothing of the last image is left behind.
    if (newImage.imageID == Data::INVALID_ID) {
        list->clear();
        for (QLabel* value : values)
            value->clear();
        showExif(false);
        return;
    }
    // The record handed over may not carry its metadata yet.
    Data::Image image = newImage;
    const Images::ImageMetadata& metadata = image.getExtendedMetadata();
    // Equal metadata ends here, which keeps the user's selection and scroll position in the list.
    // A previous record that carries no metadata cannot be compared, so the display is filled
    // again.
    if (sameImage && previousImage.hasExtendedMetadata() && previousImage.extendedMetadata.equals(metadata))
        return;
    if (!metadata.hasExif()) {
        for (QLabel* value : values)
            value->clear();
        list->clear();
        showExif(false);
        return;
    }
    values[0]->setText(QString::fromStdWString(metadata.getApertureText()));
    values[1]->setText(QString::fromStdWString(metadata.getShutterSpeedText()));
    values[2]->setText(QString::fromStdWString(metadata.getIsoText()));
    // Flash has no text method of its own here; the value is read as a plain tag and shown in the
    // tag's own wording.
    Images::TagValue flash;
    metadata.getTag(TAG_FLASH, flash);
    values[3]->setText(QString::fromStdWString(flash.toString()));
    list->clear();
    QList<QTreeWidgetItem*> rows;
    for (uint32_t tag : LIST_TAGS) {
        // A fresh value for each tag, so nothing carries over from the one before. The row is
        // added whether or not the tag was found, which keeps the list at the same length for each
        // image with Exif data.
        Images::TagValue value;
        metadata.getTag(tag, value);
        rows.append(new QTreeWidgetItem(
            QStringList{QString::fromStdWString(value.getName()), shownValue(tag, value)}));
    }
    // Inserted in one call, so the view updates once instead of for each row.
    list->addTopLevelItems(rows);
    list->resizeColumnToContents(0);
    list->resizeColumnToContents(1);
    // Shown last, when the values and rows of the new image are in place.
    showExif(true);
}
