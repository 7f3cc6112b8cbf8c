/*
 * Builds a list of rows from two sources, the image's saved revisions read from the catalogue and
 * the pending edits in editCommands, and answers the undo, redo and revert commands. rebuild makes
 * the rows anew when the edit list or the current image changes, and the kind stored under
 * KIND_ROLE is what the delegate reads to draw and measure a row. Undo steps go straight to the
 * commands manager, while a revert is passed to the observer. The observer is told when the panel
 * is destroyed, so it can drop its pointer.
 */
#include "UI/BigImage/ImageHistoryPanel.h"

#include "Commands/CommandsManager.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/StringTable.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr uint32_t IDS_PREVIOUS_CHANGES = 442;
constexpr uint32_t IDS_CURRENT_CHANGES = 443;
constexpr uint32_t IDS_NO_CHANGES = 900;
const QColor GREY_TEXT(128, 128, 128);
const QColor SEPARATOR_COLOUR(61, 149, 255);

using ::Utils::UI::text;

// The first revision of every image: the picture as it was imported.
bool isOriginal(const Data::Revision& revision)
{
    return revision.modCreator == 1 && revision.modType == 1;
}

// Draws a row by its kind; a separator is a one-pixel line 150 pixels long.
class HistoryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        switch (index.data(ImageHistoryPanel::KIND_ROLE).toInt()) {
        case ImageHistoryPanel::ROW_GREY:
            // Both colours are set, so the row stays grey while it is selected too.
            option->palette.setColor(QPalette::Text, GREY_TEXT);
            option->palette.setColor(QPalette::HighlightedText, GREY_TEXT);
            break;
        case ImageHistoryPanel::ROW_HEADING:
            option->font.setWeight(QFont::Bold);
            break;
        default:
            break;
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.data(ImageHistoryPanel::KIND_ROLE).toInt() != ImageHistoryPanel::ROW_SEPARATOR) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The row is 7 pixels high, see sizeHint, so an offset of 3 puts the line in the middle
        // with 3 pixels above and 3 below.
        const int y = option.rect.top() + 3;
        painter->fillRect(QRect(option.rect.left() + 2, y, ImageHistoryPanel::SEPARATOR_LENGTH, 1), SEPARATOR_COLOUR);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // 150 + 5 gives a width of 155: 2 pixels before the line, which paint leaves free, and 3
        // after it.
        if (index.data(ImageHistoryPanel::KIND_ROLE).toInt() == ImageHistoryPanel::ROW_SEPARATOR)
            return QSize(ImageHistoryPanel::SEPARATOR_LENGTH + 5, 7);
        // The rows are as wide as their text plus 5 pixels: a narrow pane
        // scrolls sideways instead of cutting the texts.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(5, 0);
    }
};

} // namespace

ImageHistoryPanel::ImageHistoryPanel(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("ImageHistoryPanel"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new HistoryRowDelegate(this));
}

ImageHistoryPanel::~ImageHistoryPanel()
{
    if (observer)
        observer->panelDestroyed(this);
}

void ImageHistoryPanel::setEditCommands(const EditCommands& list)
{
    // The caller may pass the panel's own list, as getEditCommands returns it; the copy is skipped
    // then, but the rows are still built again.
    if (&list != &editCommands)
        editCommands = list;
    rebuild();
    if (count() > 0)
        scrollToItem(item(count() - 1));
}

void ImageHistoryPanel::onCurImageChanged(const Data::Image&, const Data::Image&)
{
    rebuild();
    if (count() > 0)
        scrollToItem(item(count() - 1));
}

int ImageHistoryPanel::rowKind(int row) const
{
    // The row must lie between 0 and count() - 1, since item returns null outside that range.
    return item(row)->data(KIND_ROLE).toInt();
}

QString ImageHistoryPanel::rowText(int row) const
{
    return item(row)->text();
}

void ImageHistoryPanel::addRow(const QString& rowText, RowKind kind)
{
    // Constructing the item with the list as its parent appends it and gives the list its
    // ownership, which is why clear in rebuild is enough to free the rows.
    auto* row = new QListWidgetItem(rowText, this);
    row->setData(KIND_ROLE, int(kind));
    if (kind == ROW_SEPARATOR || kind == ROW_HEADING)
        row->setFlags(Qt::ItemIsEnabled);
}

void ImageHistoryPanel::rebuild()
{
    clear();
    const Data::Image& image = theImageModeController ? ImageModeParticipant::getCurImage() : Data::Image();
    if (image.imageID == Data::INVALID_ID) {
        // Edits belong to a current image, so the edit list must be empty by the time the image is
        // gone.
        SL_ASSERT_MSG(editCommands.empty(), L"editCommands.empty()");
        return;
    }
    // An image with its original and one later revision, and no pending edits, gives seven rows:
    // heading, separator, the revision's description, a blank row, heading, separator and the grey
    // text for no changes.
    addRow(QStringLiteral("  ") + text(IDS_PREVIOUS_CHANGES), ROW_HEADING);
    addRow(QString(), ROW_SEPARATOR);
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(image.imageID, revisions);
    bool anyRevision = false;
    for (const Data::Revision& revision : revisions) {
        if (isOriginal(revision))
            continue;
        addRow(QString::fromStdWString(revision.getDescription()), ROW_NORMAL);
        anyRevision = true;
    }
    if (!anyRevision)
        addRow(text(IDS_NO_CHANGES), ROW_GREY);
    addRow(QString(), ROW_NORMAL);
    addRow(QStringLiteral("  ") + text(IDS_CURRENT_CHANGES), ROW_HEADING);
    addRow(QString(), ROW_SEPARATOR);
    for (const auto& command : editCommands)
        addRow(QString::fromStdWString(command->getName()), ROW_NORMAL);
    if (editCommands.empty())
        addRow(text(IDS_NO_CHANGES), ROW_GREY);
}

bool ImageHistoryPanel::canRevert() const
{
    if (!theImageModeController)
        return false;
    const Data::Image& image = ImageModeParticipant::getCurImage();
    return image.imageID != Data::INVALID_ID && !isOriginal(image.getCurrentRevision());
}

bool ImageHistoryPanel::onCommand(uint32_t id)
{
    using Commands::theCommandsManager;
    // The result is true for the four IDs even when there is nothing to undo or revert, so the
    // caller treats the command as handled.
    switch (id) {
    case ID_UNDO:
        if (theCommandsManager.containsImageModeCmd(true))
            theCommandsManager.undoImageModeCmd();
        return true;
    case ID_REDO:
        if (theCommandsManager.containsImageModeCmd(false))
            theCommandsManager.redoImageModeCmd();
        return true;
    case ID_UNDO_ALL:
        // The observer hears of the start and the end even when there is no step to undo, so the
        // two calls stay paired.
        if (observer)
            observer->onUndoAll(this, true);
        // Refused while another command runs: nothing is undone then.
        while (theCommandsManager.containsImageModeCmd(true) && theCommandsManager.undoImageModeCmd()) {
        }
        if (observer)
            observer->onUndoAll(this, false);
        return true;
    case ID_REVERT:
        if (observer && canRevert())
            observer->onRevertRequested(this);
        return true;
    default:
        return false;
    }
}

bool ImageHistoryPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    using Commands::theCommandsManager;
    switch (id) {
    case ID_UNDO:
        // The argument picks the direction: true asks for commands to undo, false for commands to
        // redo. Undo, Redo and Undo All are disabled while a command runs.
        state.enabled = !theCommandsManager.isRunning() && theCommandsManager.containsImageModeCmd(true);
        return true;
    case ID_REDO:
        state.enabled = !theCommandsManager.isRunning() && theCommandsManager.containsImageModeCmd(false);
        return true;
    case ID_UNDO_ALL:
        state.enabled = !theCommandsManager.isRunning() && theImageModeController &&
                        theImageModeController->wasBitmapChanged();
        return true;
    case ID_REVERT:
        state.enabled = observer && canRevert();
        return true;
    default:
        return false;
    }
}
