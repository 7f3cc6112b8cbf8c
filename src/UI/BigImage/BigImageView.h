// The pane of image mode that holds the large image: a toolbar across the
// top, the big image panel below it and, at the left, at most one side
// panel (the crop panel or the red-eye panel). Commands reach the shown side
// panel first, then the big image panel, so the side panels' buttons work
// while the big image has the focus.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/StatusBarSetter.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

class BigImagePanel;
class CropPanel;
class RedEyePanel;
namespace Images {
class BitmapsReader;
}
namespace Utils::UI {
class CEmbdToolBar;
}

class BigImageView : public QWidget,
                     public Utils::UI::UIPanel,
                     public Utils::UI::UIPanel::UIPanelObserver,
                     public Utils::UI::CommandTarget,
                     public UI::StatusBarSetter {
public:
    class BigImageViewObserver {
    public:
        virtual void onSidePanelClosed() = 0;

    protected:
        ~BigImageViewObserver() = default;
    };

    enum SidePanel { NO_PANEL = 0, CROP_PANEL = 1, RED_EYE_PANEL = 2 };
    static constexpr int SIDE_PANEL_WIDTH = 210;
    static constexpr uint32_t ID_DETAILS = 32797;
    static constexpr uint32_t ID_PREVIOUS_IMAGE = 812;
    static constexpr uint32_t ID_NEXT_IMAGE = 813;
    static constexpr uint32_t HELP_CONTEXT = 120;

    explicit BigImageView(QWidget* parent = nullptr, Images::BitmapsReader* reader = nullptr);
    ~BigImageView() override;

    void setViewObserver(BigImageViewObserver* newObserver) { observer = newObserver; }
    BigImagePanel* getPanel() const { return bigImagePanel; }
    CropPanel* getCropPanel() const { return cropPanel; }
    RedEyePanel* getRedEyePanel() const { return redEyePanel; }
    Utils::UI::CEmbdToolBar* getToolBar() const { return toolBar; }

    void showPanel(int panel);
    int getShownPanel() const;
    // The help context of what is shown.
    uint32_t getHelpContext() const;

    // UIPanel
    void prepareClose() override;
    void focusPanel() override;
    // UIPanelObserver: a side panel asks to be hidden.
    void panelRequest(Utils::UI::UIPanel* panel, int request) override;
    // CommandTarget
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    // StatusBarSetter
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& info) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void layoutChildren();

    BigImageViewObserver* observer = nullptr;
    Utils::UI::CEmbdToolBar* toolBar = nullptr;
    CropPanel* cropPanel = nullptr;
    RedEyePanel* redEyePanel = nullptr;
    BigImagePanel* bigImagePanel = nullptr;
    int curPanel = NO_PANEL;
};
