// The search results pane: a toolbar (Sort, Show In Album, Delete Image,
// Save As New Album), an information bar naming the tags searched for (shown
// only when the search had tags, with a "Clear Tags" link), and the results
// panel below. Commands are offered to the panel first. The bar follows
// renamed and moved tags. User-interface thread only.
#pragma once

#include "Data/TagsManager.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/StatusBarSetter.h"
#include "UI/Utils/UIPanel.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <set>

class SearchResultsPanel;

namespace Utils::UI {
class CEmbdToolBar;
class InfoBar;
}

class SearchResultsView : public QWidget,
                          public Utils::UI::UIPanel,
                          public Utils::UI::CommandTarget,
                          public UI::StatusBarSetter,
                          public Data::TagsManager::TagsObserver {
public:
    static constexpr uint32_t HELP_CONTEXT = 110;
    static constexpr int TOOLBAR_ID = 100;
    static constexpr int INFOBAR_ID = 101;
    static constexpr int PANEL_ID = 102;
    static constexpr uint32_t ID_CLEAR_TAGS = 5536;
    static constexpr uint32_t MENU_SORT = 740;
    static constexpr uint32_t PICTURE_TAGS = 5506;
    static constexpr uint32_t IDS_SORT = 715;
    static constexpr uint32_t IDS_TAGS_TITLE = 5522;
    static constexpr uint32_t IDS_FILTER_MODE_FIRST = 5533;

    explicit SearchResultsView(QWidget* parent = nullptr);
    ~SearchResultsView() override;

    SearchResultsPanel* getPanel() const { return panel; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }
    Utils::UI::InfoBar* getInfoBar() const { return infoBar; }
    bool isInfoBarShown() const { return infoBarShown; }

    // What the last search looked for: the tag filter mode (all, any,
    // none) and the tags; the bar shows them when there are tags.
    void setSearchInfo(int filterMode, const std::set<int32_t>& tagIDs);

    void focusPanel() override;
    void prepareClose() override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) override;

    // TagsObserver
    void onTagChanged(int32_t tagID) override;
    void onTagCreated(int32_t, int32_t) override {}
    void onTagDeleted(int32_t) override {}
    void onTagMoved(int32_t tagID, int32_t oldParentID, int32_t newParentID, int32_t beforeID) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void updateInfoBar();
    void layoutChildren();

    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    Utils::UI::InfoBar* infoBar = nullptr;
    SearchResultsPanel* panel = nullptr;
    QImage tagsPicture;
    bool infoBarShown = false;
    bool observingTags = false;
    int filterMode = 0;
    std::set<int32_t> tagIDs;
};
