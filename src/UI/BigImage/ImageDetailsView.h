// Image mode's details pane: a caption, a tab strip and the tabs that
// describe the current image (Info, and the file tabs). A participant of
// image mode that passes every change of the current image on to its tabs.
// The selected tab is kept in "Image Mode" / "Details Tab" when the main
// window closes. User-interface thread only.
#pragma once

#include "UI/BigImage/ImageModeParticipant.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

#include <vector>

class ImageDetailsPanel;
class QStackedWidget;
class QTabBar;

class ImageDetailsView : public QWidget,
                         public Utils::UI::UIPanel,
                         public ImageModeParticipant,
                         public Utils::UI::CommandTarget {
public:
    static constexpr uint32_t ID_HELP = 57670;

    class ImageDetailsViewObserver {
    public:
        virtual void viewDestroyed(ImageDetailsView* view) = 0;

    protected:
        ~ImageDetailsViewObserver() = default;
    };

    explicit ImageDetailsView(QWidget* parent = nullptr);
    ~ImageDetailsView() override;

    void setDetailsObserver(ImageDetailsViewObserver* newObserver) { observer = newObserver; }

    int getPanelCount() const { return int(panels.size()); }
    ImageDetailsPanel* getPanel(int index) const { return panels.at(size_t(index)); }
    int getSelectedIndex() const { return selected; }
    void selectTab(int index);
    QTabBar* getTabBar() const { return tabBar; }

    // UIPanel
    void setCaptionState(int state) override;
    void prepareClose() override;
    void focusPanel() override;
    // ImageModeParticipant
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override;
    // CommandTarget: the selected tab first.
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void addPanel(ImageDetailsPanel* panel);
    void onTabChanged(int index);
    void layoutChildren();

    ImageDetailsViewObserver* observer = nullptr;
    QTabBar* tabBar = nullptr;
    QStackedWidget* stack = nullptr;
    std::vector<ImageDetailsPanel*> panels;
    int selected = -1;
};
