// The side panel of image mode's red-eye tool: an instruction, Apply and
// Close. The selection lives in the big image panel, the panel's observer,
// which fixes the eyes; red-eye mode stays on after each Apply.
#pragma once

#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"

#include <QWidget>

class QPushButton;

class RedEyePanel : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
public:
    class RedEyeObserver {
    public:
        virtual void onRedEyeApply() = 0;
        virtual void onRedEyePanelHidden() = 0;
        virtual bool canApply() = 0;

    protected:
        ~RedEyeObserver() = default;
    };

    enum Control : uint32_t { IDC_APPLY = 1300, IDCLOSE_RED_EYE = 1 };
    static constexpr int DIALOG_ID = 241;
    static constexpr int DEFAULT_THRESHOLD = 128;

    explicit RedEyePanel(QWidget* parent = nullptr);

    void setRedEyeObserver(RedEyeObserver* newObserver) { observer = newObserver; }
    int getThreshold() const { return threshold; }
    void setThreshold(int value) { threshold = value; }
    // Apply follows the selection: the big image panel calls it whenever the
    // selection changes.
    void updateApplyButton();
    QPushButton* applyButton() const { return apply; }

    void setCaptionState(int state) override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RedEyeObserver* observer = nullptr;
    int threshold = DEFAULT_THRESHOLD;
    QPushButton* apply = nullptr;
};
