#include "UI/Views/PanelItemsMimeData.h"

#include "UI/Views/DrawableItemsPanel.h"

PanelItemsMimeData::PanelItemsMimeData(DrawableItemsPanel* sourcePanel,
                                       std::vector<DraggedItem> items)
    : source(sourcePanel), draggedItems(std::move(items))
{
    // The type is announced so that drop targets see it; its bytes carry
    // nothing.
    setData(QString::fromLatin1(DrawableItemsPanel::PANEL_ITEMS_MIME_TYPE), QByteArray());
}
