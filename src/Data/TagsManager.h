// The one tag tree of the catalogue (theTagsManager).
//
// Tags form one tree under a root tag that has no row; every tag has a place
// among its siblings, stored in the Tags table as the 1-based column
// "order". Each change is written to the database first (in a transaction
// where it takes several statements); the change of memory and the notices
// to the observers follow once the outermost transaction has committed. Every operation holds the data lock of theDataManager.
#pragma once

#include "Data/DataBasic.h"
#include "Data/Tag.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Data {

class IDSet;
class SavedTag;

class TagsManager {
public:
    // The observers of the tag tree, told after each change is stored.
    class TagsObserver {
    public:
        virtual void onTagChanged(int32_t tagID) = 0;
        virtual void onTagCreated(int32_t tagID, int32_t beforeID) = 0;
        virtual void onTagDeleted(int32_t tagID) = 0;
        virtual void onTagMoved(int32_t tagID, int32_t oldParentID, int32_t newParentID,
                                int32_t beforeID) = 0;

    protected:
        ~TagsObserver() = default;
    };

    // The tag with id 100, "Favorites": the tags tree never lets the user
    // drag, rename or delete it.
    static constexpr int32_t SPECIAL_TAG_ID = 100;

    TagsManager();
    TagsManager(const TagsManager&) = delete;
    TagsManager& operator=(const TagsManager&) = delete;

    // Reading.
    Tag& getRootTag();
    // Id 0 gives the root tag; an unknown id fails the assertion check.
    Tag* getTag(int32_t tagID);
    bool tagExists(int32_t tagID);
    int32_t getNextSiblingID(int32_t tagID);
    // Appends the names of the tags, ", " between them, in tree order.
    void getTagNamesText(const IDSet& tagIDs, tstring& out);
    static bool isSpecialTagID(int32_t tagID) { return tagID == SPECIAL_TAG_ID; }

    // The images of a tag.
    void getTagImages(int32_t tagID, IDSet& imageIDs);
    void assignTag(int32_t tagID, const IDSet& imageIDs);
    void unassignTag(int32_t tagID, const IDSet& imageIDs);

    // Changing the tree. A parent id of 0 is the top level; a before id of 0
    // places the tag last. Names are 1 to MAX_TAG_NAME characters.
    //
    // writeTag creates a tag in front of the sibling `beforeID`, under a new
    // id when tagID is 0, else under that id (undo and redo); returns its id.
    int32_t writeTag(const tstring& name, int32_t parentID, int32_t beforeID, int32_t tagID);
    void renameTag(int32_t tagID, const tstring& name);
    // Moving or copying a tag into its own subtree is refused.
    void moveTag(int32_t tagID, int32_t newParentID, int32_t beforeID);
    int32_t copyTag(int32_t tagID, int32_t newParentID, int32_t beforeID);
    // Deletes the tag with its subtree and takes these tags from every
    // image, in one transaction.
    void deleteTag(int32_t tagID);

    // Undo support.
    void saveTagTree(SavedTag& saved, const Tag& tag);
    void restoreTagTree(const SavedTag& saved);
    void collectSavedTreeImages(const SavedTag& saved, IDSet& imageIDs);

    // Start-up: reads the Tags table into the empty tree. A tag that does
    // not hang from the top level (a missing parent, a cycle) is logged and
    // left out; its row stays.
    void load();
    // Shut-down: frees the tree, so that load can run again.
    void clear();

    void addObserver(TagsObserver* observer);
    void removeObserver(TagsObserver* observer);

private:
    struct TagRow {
        int32_t id;
        tstring name;
        int32_t order;
    };
    using TagRows = std::map<int32_t, std::vector<TagRow>>;

    void buildChildren(Tag& parent, TagRows& rows);
    void renumber();
    size_t childPosition(const Tag& parent, int32_t childID) const;
    void shiftOrders(int32_t parentID, int32_t fromOrder, bool open);
    void copyChildren(const Tag& source, int32_t copyID);
    void collectForDeletion(Tag& tag, std::vector<Tag*>& doomed);
    template <typename F>
    void notifyObservers(F&& call);

    std::vector<TagsObserver*> observers;
    Tag rootTag;
    std::map<int32_t, Tag*> tagsMap;
};

extern TagsManager theTagsManager;

} // namespace Data
