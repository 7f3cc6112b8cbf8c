// The two panes of the Albums area that show one section: the album page
// (AlbumContentsView: a toolbar over the page's panel) and the shoebox
// (ShoeboxView: a caption bar over the shoebox's panel, on a shade of its
// own). Each is a command target that offers commands to its panel first,
// and tells the status bar about its panel. User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/StatusBarSetter.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

#include <cstdint>

class AlbumContentsPanel;

namespace Utils::UI {
class CEmbdToolBar;
}

class AlbumContentsView : public QWidget,
                          public Utils::UI::UIPanel,
                          public Utils::UI::CommandTarget,
                          public UI::StatusBarSetter {
public:
    static constexpr uint32_t HELP_CONTEXT = 90;
    static constexpr int TOOLBAR_ID = 101;
    static constexpr int PANEL_ID = 100;
    static constexpr uint32_t ID_VIEW_SHOEBOX = 32794;
    static constexpr uint32_t ID_SIZE = 670;
    static constexpr uint32_t ID_SORT = 721;
    static constexpr uint32_t ID_EDIT_IMAGE_FRAME = 32811;
    static constexpr int PICTURE_SHOEBOX_EMPTY = 110;
    static constexpr int PICTURE_SHOEBOX_FULL = 111;

    explicit AlbumContentsView(QWidget* parent = nullptr);

    AlbumContentsPanel* getPanel() const { return panel; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }
    // The picture the Shoebox button shows now.
    int getShoeboxPicture() const;

    void focusPanel() override;
    void prepareClose() override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void updateShoeboxPicture();

    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    AlbumContentsPanel* panel = nullptr;
};

class ShoeboxView : public QWidget,
                    public Utils::UI::UIPanel,
                    public Utils::UI::CommandTarget,
                    public UI::StatusBarSetter {
public:
    static constexpr uint32_t HELP_CONTEXT = 220;
    static constexpr uint32_t IDS_SHOEBOX = 188;

    explicit ShoeboxView(QWidget* parent = nullptr);

    AlbumContentsPanel* getPanel() const { return panel; }

    void focusPanel() override;
    void prepareClose() override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    AlbumContentsPanel* panel = nullptr;
};
