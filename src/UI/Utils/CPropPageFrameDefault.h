// The page frame that tree property sheets use: a panel whose caption bar
// is a gradient from the palette's highlight to its window colour, with the
// icon and the bold caption text on it.
#pragma once

#include "UI/Utils/CPropPageFrame.h"

#include <QFrame>

namespace Utils::UI::TreePropSheet {

class CPropPageFrameDefault : public QFrame, public CPropPageFrame {
    Q_OBJECT
public:
    static constexpr int ICON_LEFT = 3;
    static constexpr int TEXT_GAP = 2;

    explicit CPropPageFrameDefault(QWidget* parent = nullptr);

    QWidget* getWnd() override { return this; }
    QRect calcMessageArea() override;
    void drawCaption(QPainter& painter, const QRect& rect, const tstring& text, const QIcon& icon) override;

    // The caption's font: Arial, 12 points, bold.
    static QFont captionFont();

protected:
    QRect clientRect() override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Utils::UI::TreePropSheet
