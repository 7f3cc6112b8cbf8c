// The data of a drag of a panel's own items. It lives only inside this
// process: it holds the source panel (a guarded pointer) and, for each
// dragged item, its address and its serial number, so that a panel
// recognises its own items with a cast and a comparison, never from bytes,
// and a drop after the list changed finds exactly the dragged items that
// are still there. Bytes of its type from another process are plain
// QMimeData and are never read as items.
#pragma once

#include <QMimeData>
#include <QPointer>

#include <cstdint>
#include <vector>

class DrawableItem;
class DrawableItemsPanel;

class PanelItemsMimeData : public QMimeData {
    Q_OBJECT
public:
    struct DraggedItem {
        const DrawableItem* item; // never dereferenced unless still in the panel
        uint64_t serial;
    };

    PanelItemsMimeData(DrawableItemsPanel* source, std::vector<DraggedItem> draggedItems);

    DrawableItemsPanel* getSourcePanel() const { return source.data(); }
    const std::vector<DraggedItem>& getDraggedItems() const { return draggedItems; }

private:
    QPointer<DrawableItemsPanel> source;
    std::vector<DraggedItem> draggedItems;
};
