/*
 * Shows the date, tags, description and notes of the current image and sends what the user types
 * back to image mode. Data flows both ways, so two flags break the loops: loading marks texts set
 * by loadControls, which onTextChanged must not take for typing, and updatingImage marks the
 * panel's own update, which onCurImageChanged must not load again. With no image the controls are
 * empty and disabled, which is also the state the constructor leaves.
 */
#include "UI/BigImage/ImageInfoPanel.h"

#include "Data/TagsManager.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/Utils/CDlgEditCtl.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/EditControlUtils.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextDocument>

namespace {

constexpr uint32_t IDS_INFO = 2100;
constexpr uint32_t IDS_DATE_TAKEN = 2102;
constexpr uint32_t IDS_TAGS = 2104;
constexpr uint32_t IDS_IMAGE_INFO_PANEL_DESCRIPTION = 2106;
constexpr uint32_t IDS_NOTES = 2108;

using ::Utils::UI::text;

QLabel* boldLabel(uint32_t id, QWidget* parent)
{
    auto* label = new QLabel(text(id), parent);
    Utils::UI::makeFontBold(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Setting a label's text drops what the user has selected in it with the mouse, so an unchanged
// text is left alone.
void setIfDifferent(QLabel* label, const QString& value)
{
    if (label->text() != value)
        label->setText(value);
}

} // namespace

// Gives the form the colour of text boxes by copying the palette's Base role to Window; without
// autoFillBackground a child widget would show its parent's background instead.
void ImageDetailsPanel::useBaseBackground(QWidget* form)
{
    form->setAutoFillBackground(true);
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    form->setPalette(pal);
}

ImageInfoPanel::ImageInfoPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageInfoPanel"));
    useBaseBackground(this);

    date = new QLabel(this);
    date->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tags = new QLabel(this);
    tags->setWordWrap(true);
    tags->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description = new Utils::UI::CDlgEditCtl(true, false, this);
    description->setObjectName(QStringLiteral("description"));
    note = new Utils::UI::CDlgEditCtl(true, false, this);
    note->setObjectName(QStringLiteral("note"));
    description->setLimitText(DESCRIPTION_LIMIT);
    note->setLimitText(NOTE_LIMIT);
    // Room for three lines plus 12 pixels: a line spacing of 16 gives 16 * 3 + 12 = 60. The spare
    // height goes to the notes row.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3 + 12);

    auto* dateLabel = boldLabel(IDS_DATE_TAKEN, this);
    auto* tagsLabel = boldLabel(IDS_TAGS, this);
    auto* descriptionLabel = boldLabel(IDS_IMAGE_INFO_PANEL_DESCRIPTION, this);
    auto* notesLabel = boldLabel(IDS_NOTES, this);
    descriptionLabel->setBuddy(description);
    notesLabel->setBuddy(note);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->setHorizontalSpacing(10);
    layout->addWidget(dateLabel, 0, 0);
    layout->addWidget(date, 0, 1);
    layout->addWidget(tagsLabel, 1, 0);
    layout->addWidget(tags, 1, 1);
    layout->addWidget(descriptionLabel, 2, 0);
    layout->addWidget(description, 2, 1);
    layout->addWidget(notesLabel, 3, 0);
    layout->addWidget(note, 3, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);

    connect(description, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
    connect(note, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
    // The signals are connected by now; the loading flag keeps this first fill from getting
    // through onTextChanged, which asserts a controller and a current image.
    loadControls(Data::Image());
}

QString ImageInfoPanel::getTitle() const
{
    return text(IDS_INFO);
}

void ImageInfoPanel::onCurImageChanged(const Data::Image&, const Data::Image& newImage)
{
    if (!updatingImage)
        loadControls(newImage);
}

void ImageInfoPanel::onCurImageUpdated()
{
    // Image mode announces this after changes were saved or dropped; from here on the boxes' undo
    // cannot bring back text from before that point.
    description->document()->clearUndoRedoStacks();
    note->document()->clearUndoRedoStacks();
}

void ImageInfoPanel::loadControls(const Data::Image& image)
{
    loading = true;
    const bool hasImage = image.imageID != Data::INVALID_ID;
    for (QWidget* control : {static_cast<QWidget*>(description), static_cast<QWidget*>(note),
                             static_cast<QWidget*>(date), static_cast<QWidget*>(tags)})
        control->setEnabled(hasImage);
    if (hasImage) {
        // A box that holds the right text already is not set again, so its cursor stays where it
        // is.
        if (description->getText() != image.description)
            description->setText(image.description);
        if (note->getText() != image.note)
            note->setText(image.note);
        setIfDifferent(date, QString::fromStdWString(Utils::formatDateTime(image.timeCreated, false, false, true,
                                                                           QLocale::system())));
        tstring tagNames;
        Data::theTagsManager.getTagNamesText(image.tags, tagNames);
        setIfDifferent(tags, QString::fromStdWString(tagNames));
    } else {
        description->setText(tstring());
        note->setText(tstring());
        date->clear();
        tags->clear();
    }
    loading = false;
}

void ImageInfoPanel::onTextChanged()
{
    if (loading)
        return;
    const tstring newDescription = Utils::UI::getRichEditText(*description);
    const tstring newNote = Utils::UI::getRichEditText(*note);
    // The boxes are disabled without a current image, so a change that gets this far must have
    // one.
    SL_ASSERT_MSG(theImageModeController != nullptr && getCurImage().imageID != Data::INVALID_ID,
                  L"getCurImage().imageID != INVALID_ID");
    const Data::Image& current = getCurImage();
    // No update goes out when both texts equal the record, so the other participants are not
    // notified for nothing.
    if (newDescription == current.description && newNote == current.note)
        return;
    // A copy is changed, not the current record, because image mode passes both the old and the
    // new record to its participants.
    Data::Image changed = current;
    changed.description = newDescription;
    changed.note = newNote;
    updatingImage = true;
    updateCurImage(changed);
    updatingImage = false;
}

Utils::UI::CDlgEditCtl* ImageInfoPanel::focusedBox() const
{
    if (description->hasFocus())
        return description;
    if (note->hasFocus())
        return note;
    return nullptr;
}

bool ImageInfoPanel::onCommand(uint32_t id)
{
    // With neither box focused the result is false and the command is left to others.
    Utils::UI::CDlgEditCtl* box = focusedBox();
    return box && box->onCommand(id);
}

bool ImageInfoPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    Utils::UI::CDlgEditCtl* box = focusedBox();
    return box && box->onUpdateCommand(id, state);
}
