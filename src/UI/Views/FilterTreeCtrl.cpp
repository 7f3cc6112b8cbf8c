/*
 * Paints and handles the column of filter marks that lines up with the rows of the tags tree.
 * forVisibleItems walks the rows in view and works out a box for each, and painting, hit testing
 * and markRect all use that walk, so they agree on the positions. Nothing about the marks is
 * stored here: each paint asks the tags control for the explicit and implicit tags, and a click is
 * handed to it to toggle. create must run before any of this, because the geometry is worked out
 * through the parent widget.
 */
#include "UI/Views/FilterTreeCtrl.h"

#include "Images/ImageResources.h"
#include "UI/Utils/CTreeCtrlEx.h"
#include "UI/Utils/TreeUtils.h"
#include "UI/Views/TagsCtrl.h"
#include "Utils/Exceptions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <set>

FilterTreeCtrl::FilterTreeCtrl(TagsCtrl* tagsCtrl, Utils::UI::CTreeCtrlEx* tree) : tagsCtrl(tagsCtrl), tree(tree)
{
    const QImage strip = ImageResources::load(IMAGE_MARKS);
    SL_ASSERT_MSG(!strip.isNull(), L"filtersBmp != NULL");
    const qreal ratio = strip.devicePixelRatio();
    // The strip holds three marks side by side in device pixels. At a ratio of 2, mark 1 is cut
    // from x = 30 as a square of 30 by 30, and setting the ratio on it makes it draw at 15 by 15
    // again.
    for (int i = 0; i < 3; ++i) {
        marks[i] = QPixmap::fromImage(strip.copy(QRect(QPoint(int(i * MARK_SIZE * ratio), 0),
                                                       QSize(MARK_SIZE, MARK_SIZE) * ratio)));
        marks[i].setDevicePixelRatio(ratio);
    }
}

bool FilterTreeCtrl::create(QWidget* parent, int id)
{
    setParent(parent);
    setObjectName(QStringLiteral("FilterTreeCtrl%1").arg(id));
    // Rename, scroll, expand and collapse change what the column shows.
    connect(tree, &QTreeWidget::itemChanged, this, [this] { update(); });
    connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    show();
    return true;
}

// Calls visit(item, box) from the top row downwards until the visitor returns false or the rows
// leave the viewport. An empty tree gives no first item and so no calls.
template <typename Visitor>
void FilterTreeCtrl::forVisibleItems(Visitor&& visit) const
{
    QWidget* viewport = tree->viewport();
    for (QTreeWidgetItem* item = tree->itemAt(QPoint(1, 1)); item != nullptr; item = tree->itemBelow(item)) {
        const QRect row = tree->visualItemRect(item);
        if (row.top() > viewport->height())
            return;
        // The tree and this column are different widgets, so the row's bottom edge goes through
        // the common parent. With row.bottom() at 19 and the viewport 4 pixels below the column's
        // top, the bottom is 24 and the box spans 9 to 24.
        const QPoint bottom = viewport->mapTo(parentWidget(), QPoint(0, row.bottom() + 1)) - pos();
        const QRect box((width() - MARK_SIZE) / 2, bottom.y() - MARK_SIZE, MARK_SIZE, MARK_SIZE);
        if (!visit(item, box))
            return;
    }
}

QRect FilterTreeCtrl::markRect(QTreeWidgetItem* target) const
{
    QRect found;
    forVisibleItems([&](QTreeWidgetItem* item, const QRect& box) {
        if (item != target)
            return true;
        found = box;
        return false;
    });
    return found;
}

QTreeWidgetItem* FilterTreeCtrl::itemAtMark(const QPoint& point) const
{
    QTreeWidgetItem* hit = nullptr;
    forVisibleItems([&](QTreeWidgetItem* item, const QRect& box) {
        if (!box.contains(point))
            return true;
        hit = item;
        return false;
    });
    return hit;
}

void FilterTreeCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(BACKGROUND));
    std::set<int32_t> explicitTags, implicitTags;
    tagsCtrl->getExplicitTags(explicitTags);
    tagsCtrl->getImplicitFilterTags(implicitTags);
    forVisibleItems([&](QTreeWidgetItem* item, const QRect& box) {
        const int32_t tagID = int32_t(TreeUtils::getItemData(item));
        // An explicit mark wins when a tag is in both sets. Index 0 is the empty box, 1 the user's
        // mark and 2 the implicit one.
        const int mark = explicitTags.count(tagID) ? 1 : implicitTags.count(tagID) ? 2 : 0;
        painter.drawPixmap(box.topLeft(), marks[mark]);
        return true;
    });
}

void FilterTreeCtrl::click(const QPoint& point)
{
    if (QTreeWidgetItem* item = itemAtMark(point)) {
        tagsCtrl->toggleFilterMark(int32_t(TreeUtils::getItemData(item)));
        // The whole column is repainted, since one toggle can change the implicit marks of other
        // rows as well.
        update();
    }
}

void FilterTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        click(event->position().toPoint());
}

void FilterTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a quick pair as a double click and not as another press.
    // Handling it here lets two fast clicks toggle twice.
    if (event->button() == Qt::LeftButton)
        click(event->position().toPoint());
}
