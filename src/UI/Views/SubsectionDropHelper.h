// Judges and performs drops of section items and files onto a section: the
// subsection drawer, the album page and shoebox, and the albums tree use
// it. Content items (DragContentItems) are moved or copied by commands, as
// one undoable step; dropped files and folders are imported with the stored
// import options. User-interface thread only.
#pragma once

#include "Data/DataBasic.h"
#include "UI/Views/DragContentItems.h"

#include <QPoint>

#include <cstdint>

class QMimeData;

class SubsectionDropHelper {
public:
    // Reads the dragged items or files; a drag with the right mouse button
    // is told afterwards with setRightDrag.
    void readData(const QMimeData* data);
    void setRightDrag(bool rightDrag) { this->rightDrag = rightDrag; }
    bool isRightDrag() const { return rightDrag; }

    // The drop decision for the target section and category: the effect
    // (none when refused), whether both copy and move are allowed, and the
    // items that would go. defaultEffect IgnoreAction: move from a pane of
    // one section, copy from the search results.
    Qt::DropAction decide(const QMimeData* data, Qt::KeyboardModifiers keyState, int32_t targetSectionID,
                          Data::SectionCategory targetCateg, Qt::DropAction defaultEffect,
                          bool& bothAllowed, DragContentItems::ContentItems& itemsToDrop);
    // The same without the items, for the moves of a drag: a drag of a
    // whole page would copy its list at every move.
    Qt::DropAction decide(const QMimeData* data, Qt::KeyboardModifiers keyState, int32_t targetSectionID,
                          Data::SectionCategory targetCateg, Qt::DropAction defaultEffect, bool& bothAllowed);
    // Performs the drop before the content item `position`
    // (DataManager::POSITION_UNSPECIFIED: at the end); false when nothing
    // was dropped. screenPoint places the drop menu of a right-button drag.
    bool handleDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                    int32_t targetSectionID, Data::SectionCategory targetCateg, int32_t position);
    static bool handleDroppedFiles(const QMimeData* data, Qt::DropAction effect, int32_t targetSectionID,
                                   Data::SectionCategory targetCateg, int32_t position);

    // Moves or copies the items (by section, page and shoebox lists) to the
    // target as one undoable step, the sections in the albums tree's order.
    // A refusal of the catalogue throws.
    static bool executeDrop(const DragContentItems::ContentItems& items, bool copy, int32_t targetSectionID,
                            Data::SectionCategory targetCateg, int32_t position);

private:
    bool dropContentItems(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                          int32_t targetSectionID, Data::SectionCategory targetCateg, int32_t position);

    // The data last read, compared and never followed.
    const QMimeData* dataObject = nullptr;
    bool rightDrag = false;
    DragContentItems::ContentItems items;
    bool fromSectionPane = false;
    bool onlyFolders = false;
    // The items of this drag that can go to the last target asked about:
    // all of them, or those of possibleItems.
    const DragContentItems::ContentItems& possible() const { return possibleAreAll ? items : possibleItems; }
    bool possibleItemsValid = false;
    int32_t possibleTarget = Data::INVALID_ID;
    Data::SectionCategory possibleCateg = Data::CATEG_USED;
    bool possibleAreAll = true;
    DragContentItems::ContentItems possibleItems;
};
