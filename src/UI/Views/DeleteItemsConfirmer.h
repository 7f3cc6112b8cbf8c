// Asks the user, as the "Deletions" options want, whether items should
// really be removed from an album before the caller deletes them. The album
// page, the shoebox, the albums tree and the search results use it.
// User-interface thread only.
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <vector>

class QWidget;

class DeleteItemsConfirmer {
public:
    explicit DeleteItemsConfirmer(QWidget* parent);

    // Counts the content items of the section's category: subsections
    // apart, images and notes together; an id given twice counts once. May
    // be called once per section and category.
    void addItems(int32_t sectionID, Data::SectionCategory categ, const std::vector<int32_t>& itemIDs);
    // True to go on with the deletion. A "Don't ask me again" answer turns
    // the question off and saves the options.
    bool confirm();

    int getSubsectionCount() const { return subsections; }
    int getItemCount() const { return items; }

    // The question asked before the counted subsections are deleted.
    tstring deleteAlbumQuestion() const;

private:
    bool askRemove();
    bool askDeleteAlbum();

    QWidget* parent;
    int subsections = 0;
    // The albums inside the counted subsections, at every depth: they go
    // with them, and the question says so.
    int innerAlbums = 0;
    int items = 0;
};
