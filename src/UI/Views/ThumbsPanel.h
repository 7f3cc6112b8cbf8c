// The drawable-items panel that shows the content items of sections as
// thumbnails: image instances as image drawers, notes as note drawers,
// subsections as subsection drawers and, on an album page, the section's
// title. The common base of the album page and the shoebox and of the
// search results; never made by itself.
//
// Every drawer carries an ItemUserData that says where its item lives. The
// panel supplies tooltips and status-bar information, turns the end of an
// in-place edit into an undoable command, follows the catalogue, the tags,
// the media and the view settings, and opens images in image mode through
// its observer. A command the catalogue refuses (it throws) is reported to
// the user through the message-box service and leaves the pane as it was.
// User-interface thread only.
#pragma once

#include "Commands/Command.h"
#include "Data/DataManager.h"
#include "Data/MediasManager.h"
#include "Data/TagsManager.h"
#include "Options/SettingsNotifier.h"
#include "UI/Utils/StatusBarSetter.h"
#include "UI/Utils/UIPanel.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "UI/Views/ThumbsCommandsHost.h"
#include "UI/Views/ThumbnailBudget.h"
#include "Utils/AnyObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class BaseImageDrawer;

namespace Utils::Exceptions {
class SLException;
}
class ImageDrawer;

namespace Data {
class SectionContentItem;
}

// Where a drawer's item lives.
class ItemUserData : public Utils::AnyObject {
public:
    ItemUserData(int32_t section, Data::SectionCategory category, int32_t itemID)
        : sectionID(section), categ(category), contentItemID(itemID)
    {
    }
    // The section's item, or null when it is gone.
    Data::SectionContentItem* getContentItem() const;

    int32_t sectionID;
    Data::SectionCategory categ;
    int32_t contentItemID; // 0 for a title drawer
};

class ThumbsPanel : public DrawableItemsPanel,
                    public UI::StatusBarSetter,
                    public Data::DataManager::DataManagerObserver,
                    public Data::TagsManager::TagsObserver,
                    public Data::MediasManager::MediasObserver,
                    public Options::SettingsNotifier::Observer {
    Q_OBJECT
public:
    // Told of what the panel cannot do itself; the main controller.
    class ThumbnailsPanelObserver {
    public:
        virtual void findFile(ThumbsPanel* panel, const tstring& path) = 0;
        virtual void openSection(ThumbsPanel* panel, int32_t sectionID) = 0;
        virtual void editImage(ThumbsPanel* panel, const std::vector<Data::Image>& images, int startIndex) = 0;
        virtual void panelDestroyed(ThumbsPanel* panel) = 0;

    protected:
        ~ThumbnailsPanelObserver() = default;
    };

    // Section id -> (album page ids, shoebox ids): the shape of a drag of
    // content items.
    using ContentItemsMap = std::map<int32_t, std::pair<std::vector<int32_t>, std::vector<int32_t>>>;

    static constexpr uint32_t ID_EDIT_IMAGE = 663;
    // The image commands of the panes (the context menus, the panes'
    // toolbars, the main menu and its keys).
    static constexpr uint32_t ID_DELETE_IMAGE = 550;
    static constexpr uint32_t ID_DELETE_IMAGE_PAGE_TB = 551;
    static constexpr uint32_t ID_DELETE_IMAGE_RESULTS_TB = 552;
    static constexpr uint32_t ID_RENAME = 558;
    static constexpr uint32_t ID_FIND_FILE = 651;
    static constexpr uint32_t ID_EDIT_DESCRIPTION = 652;
    static constexpr uint32_t ID_SET_WALLPAPER = 656;
    static constexpr uint32_t ID_EMAIL = 657;
    static constexpr uint32_t ID_FIX_DATE = 662;
    static constexpr uint32_t ID_SLIDESHOW = 664;
    static constexpr uint32_t ID_ROTATE_LEFT = 814;
    static constexpr uint32_t ID_ROTATE_RIGHT = 815;
    static constexpr uint32_t ID_CHANGE_FORMAT = 816;
    static constexpr uint32_t ID_RESIZE = 817;
    static constexpr uint32_t ID_AUTO_LEVELS = 822;
    static constexpr uint32_t ID_BRIGHTNESS = 823;
    static constexpr uint32_t ID_SATURATION = 824;
    static constexpr uint32_t ID_SHARPNESS = 825;
    static constexpr uint32_t ID_UNSHARP_MASK = 826;
    static constexpr uint32_t ID_CROP = 827;
    static constexpr uint32_t ID_RED_EYE = 828;
    static constexpr uint32_t ID_ROTATE_FLIP = 829;
    static constexpr uint32_t ID_PRINT = 57607;
    static constexpr uint32_t IDS_BAD_FILE = 10031;
    static constexpr uint32_t IDS_CANT_SET_WALLPAPER = 10035;
    static constexpr uint32_t IDS_NOTHING_TO_SHOW = 10053;
    static constexpr const wchar_t* WALLPAPER_FILE_NAME = L"Orvanel Photo Album Wallpaper.bmp";
    static constexpr uint32_t IDS_ALBUM = 407;
    static constexpr uint32_t IDS_IMAGE = 408;
    static constexpr uint32_t IDS_IMAGES = 409;
    static constexpr uint32_t IDS_NO_IMAGES_TO_EDIT = 10150;

    ThumbsPanel(Utils::UI::UIPanel* hostPanel, QWidget* parent);
    ~ThumbsPanel() override;

    ThumbnailsPanelObserver* observer = nullptr;

    // Empties the panel: pending thumbnail jobs cancelled in one call, an
    // open edit dropped, the cell size forgotten.
    virtual void clearItems();
    virtual int getTitleItemIndex() const { return NO_ITEM; }
    // The section shown and its category; INVALID_ID when the panel shows
    // no single section.
    virtual int32_t getShownSection(Data::SectionCategory* categ) const = 0;
    virtual void removeSelectedItems() = 0;

    // A new drawer for the item (not added).
    DrawableItem* createItem(Data::SectionContentItem* item, int32_t sectionID, Data::SectionCategory categ);
    // Sizes the drawer for the present thumbnail size and appends it.
    void addDrawer(DrawableItem* drawer);

    static ItemUserData* userDataOf(const DrawableItem* item);
    int32_t getContentItemID(int index) const;
    Data::SectionContentItem* getContentItem(int index) const;
    int findContentItem(int32_t contentItemID) const;
    void getSelectedContentIndices(std::vector<int>& out) const;
    void collectContentItems(const std::vector<int>& indices, bool allInstances, ContentItemsMap& out) const;
    void getSelectedImages(std::vector<Data::Image>& out) const;
    ImageDrawer* getCurrentImageDrawer() const;
    void selectDrawers(const std::vector<DrawableItem*>& drawers);
    bool selectImage(int32_t imageID);
    bool openItem(int index);
    bool editImages(int index);
    void assignTag(int32_t tagID, bool assign);
    void getTagsMembership(bool& anyImageSelected, std::map<int32_t, bool>& membership) const;

    // Told when the focused item changes (a click, a key, a command), so
    // that what follows the selection (the tags view's boxes) is asked
    // again; the main controller sets it. Null: nobody.
    using SelectionListener = std::function<void(ThumbsPanel* panel)>;
    static void setSelectionListener(SelectionListener listener);

    // The windows' dialogs and slideshow for the image commands (not
    // owned); null: none, and the commands that need them are disabled.
    static void setCommandsHost(ThumbsCommandsHost* host);
    static ThumbsCommandsHost* getCommandsHost();

    // When the image commands are enabled. Active: the pane is shown and the
    // focus is in the panel.
    // Active, with an item other than the title selected.
    bool isActiveWithItemsSelected() const;
    // Active, with an image selected.
    bool isActiveWithImagesSelected() const;
    // An image is selected, wherever the focus is.
    bool hasSelectedImages() const;

    // The image commands.
    // Deletes the selected images with their files, after the deletion
    // question.
    void deleteSelectedImages();
    // One image: the single rename; several: the batch rename.
    void renameSelectedImages();
    // Renames the image's file within its folder; asks before replacing
    // another file.
    void renameImageFile(int32_t imageID);
    void findFocusedFile();
    // Opens the editor on the focused item's first text box.
    void editFocusedText();
    // Changes the date taken of the selected images as one undo step.
    void fixDateOfSelected();
    // One of the batch image commands on the selected images.
    void runBatchCommand(uint32_t commandID);
    // The slideshow of the panel's images and notes, from the focused one.
    void startSlideshow();
    // The slides of the panel in order and the one to start from (the
    // focused item's, or the last one before it; 0 before any).
    void collectSlides(std::vector<ThumbsCommandsHost::Slide>& slides, int& startingSlide) const;
    // Makes the focused image the desktop's wallpaper.
    void setFocusedAsWallpaper();
    void emailImages();
    void printImages();
    // The slideshow this panel started has closed on that image
    // (Data::INVALID_ID: on none): it is selected.
    virtual void onSlideshowClosed(int32_t lastImageID);

    // Whether any item is an image.
    bool hasImages() const;
    bool isPaneShown() const;
    bool isActive() const;
    bool isNewNoteEditing() const { return newNoteEditing; }
    QSize getImageCellSize() const { return imageCellSize; }
    UI::Views::ThumbnailBudget& getBudget() { return budget; }

    // Runs a command through the commands manager; a refusal by the
    // catalogue (an exception) is shown to the user. True when it ran.
    static bool runCommand(const Commands::CommandPtr& cmd);
    // Tells the user of a command the catalogue refused.
    static void showCommandError(const Utils::Exceptions::SLException& e);

    // The largest image of the present thumbnail size.
    static QSize largestImageSize();

    // UI::StatusBarSetter
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& text) override;
    // DataManagerObserver
    void onInlineNoteChanged(const Data::InlineNote& note, int32_t sectionID, Data::SectionCategory categ) override;
    void onSectionChanged(const Data::Section& section) override;
    // TagsObserver
    void onTagChanged(int32_t tagID) override;
    void onTagCreated(int32_t, int32_t) override {}
    void onTagDeleted(int32_t) override {}
    void onTagMoved(int32_t tagID, int32_t oldParentID, int32_t newParentID, int32_t beforeID) override;
    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;
    // SettingsNotifier::Observer
    void onSettingsChanged(bool thumbSizeChanged, bool fontScaleChanged) override;
    void onThumbnailCaptionsChanged() override;

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    // The tooltip of an item (none for the title and notes).
    void getToolTipText(DrawableItem* item, tstring& text) override;

protected:
    void onFocusChanged() override;
    void onDoubleClick(int x, int y, int itemIndex) override;
    bool startDrag() override;
    void prepareInplaceEdit(int itemIndex, int textBoxID, bool before) override;
    void onTextBoxEdited(int itemIndex, int textBoxID, bool accepted, tstring& text, bool& moveOn) override;
    int getDropIndex(int x, int y) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Adds the panel's data of a drag: the content items and, for the
    // desktop, the files of the images. Used by startDrag.
    virtual void fillDragData(const std::vector<int>& indices, QMimeData& data);
    void rebuildImageCaptions();
    // Removes and deletes the drawers, withdrawing their pending
    // thumbnails: many in one pass (the panel is emptied and refilled), the
    // others keeping their selection, and the focus staying on its item or
    // going to the next one left. Inside the caller's update, if any.
    void removeDrawers(const std::vector<DrawableItem*>& gone);
    void setNewNoteEditing(bool set) { newNoteEditing = set; }

    Utils::UI::UIPanel* hostPanel;

private:
    // The selected images with the instance that shows each.
    void getSelectedImageInstances(std::vector<std::pair<Data::Image, int32_t>>& out) const;
    std::vector<int32_t> getSelectedImageIDs() const;
    bool onImageCommand(uint32_t id);
    bool onUpdateImageCommand(uint32_t id, Utils::UI::CommandState& state);
    void onTagsChanged();
    void imageTooltip(const Data::Image& image, tstring& text) const;

    QSize imageCellSize{0, 0};
    bool newNoteEditing = false;
    bool observing = false;
    UI::Views::ThumbnailBudget budget;
};
