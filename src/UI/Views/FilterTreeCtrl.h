// The column of filter marks beside the tags tree: for every visible tag a
// box that is empty, marked by the user (the search looks for the tag) or
// marked implicitly (an ancestor is marked). It follows the tree's rows and
// is repainted when the tree scrolls, expands, collapses or renames.
// User-interface thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

class QTreeWidgetItem;
class TagsCtrl;

namespace Utils::UI {
class CTreeCtrlEx;
}

class FilterTreeCtrl : public QWidget {
public:
    static constexpr int MARK_SIZE = 15;
    static constexpr uint32_t IMAGE_MARKS = 5508;
    static constexpr QRgb BACKGROUND = 0xFFDCDCDC;

    FilterTreeCtrl(TagsCtrl* tagsCtrl, Utils::UI::CTreeCtrlEx* tree);
    bool create(QWidget* parent, int id);

    // The box of a visible item in this widget's coordinates (empty when
    // the item is not visible).
    QRect markRect(QTreeWidgetItem* item) const;
    // The item whose box holds the point, or null.
    QTreeWidgetItem* itemAtMark(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    template <typename Visitor>
    void forVisibleItems(Visitor&& visit) const;
    void click(const QPoint& point);

    TagsCtrl* tagsCtrl;
    Utils::UI::CTreeCtrlEx* tree;
    QPixmap marks[3];
};
