// The "Info" tab of image mode's details pane: the date taken and the tags
// of the current image, and its description and notes, which the user edits
// here. Every change of either box goes to image mode's current record at
// once; the controller writes the record when the image is saved or left.
#pragma once

#include "UI/BigImage/ImageDetailsPanel.h"
#include "UI/Utils/CommandTarget.h"

#include <QWidget>

class QLabel;

namespace Utils::UI {
class CDlgEditCtl;
}

class ImageInfoPanel : public QWidget, public ImageDetailsPanel, public Utils::UI::CommandTarget {
public:
    static constexpr int DESCRIPTION_LIMIT = 255;
    static constexpr int NOTE_LIMIT = 2000;

    explicit ImageInfoPanel(QWidget* parent = nullptr);

    Utils::UI::CDlgEditCtl* descriptionBox() const { return description; }
    Utils::UI::CDlgEditCtl* noteBox() const { return note; }
    QLabel* dateText() const { return date; }
    QLabel* tagsText() const { return tags; }

    // ImageDetailsPanel
    QWidget* getPanelWnd() override { return this; }
    QString getTitle() const override;
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override;

    // CommandTarget: the box with the focus first (the Edit menu).
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

private:
    void loadControls(const Data::Image& image);
    void onTextChanged();
    Utils::UI::CDlgEditCtl* focusedBox() const;

    bool updatingImage = false;
    bool loading = false;
    Utils::UI::CDlgEditCtl* description = nullptr;
    Utils::UI::CDlgEditCtl* note = nullptr;
    QLabel* date = nullptr;
    QLabel* tags = nullptr;
};
