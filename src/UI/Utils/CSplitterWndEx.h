// The two-sided splitter the main window builds its layout from.
//
// Each side holds either a nested splitter or a stack of views of which the
// last added is shown. Either side can be hidden and shown again. When the
// splitter is resized, one side keeps its size (FIXED_0, FIXED_1) or the two
// keep their proportion (PROPORTIONAL), while both stay at least a minimum
// size as far as the total allows; a drag of the bar sets the size or the
// proportion kept from then on. The bar is 6 pixels wide, painted in the
// theme's splitter colours, with optional guide lines over the border.
//
// As a command target it offers a command to the side that holds the focus,
// then to the other side. User-interface thread only.
#pragma once

#include "UI/Utils/CommandTarget.h"

#include <QSplitter>

#include <utility>
#include <vector>

class QStackedWidget;

namespace Utils::UI {

class CSplitterWndEx : public QSplitter, public CommandTarget {
public:
    enum ResizeBehavior { FIXED_0 = 0, FIXED_1 = 1, PROPORTIONAL = 2 };

    struct SplitterLine {
        int x1, y1, x2, y2;
        bool operator==(const SplitterLine&) const = default;
    };

    static constexpr int BAR_WIDTH = 6;
    static constexpr int BORDER = 1;

    // How a resize is shared out; set by the owner.
    ResizeBehavior m_resizeBehavior = FIXED_0;

    // Two sides side by side (`vertical`: left and right) or one above the
    // other, as a child of `parent`.
    CSplitterWndEx(QWidget* parent, bool vertical, bool thinBorders = true);

    // A splitter of its own in `side`; owned by this one.
    CSplitterWndEx* createNested(int side, bool vertical);
    // Adds a view to a side and shows it (the one shown before is hidden);
    // the view's index in that side.
    int createPaneView(int side, QWidget* view);
    int getViewCount(int side) const;
    QWidget* getView(int side, int index) const;
    // The nested splitter or the view shown in a side.
    QWidget* getSideWidget(int side) const;
    CSplitterWndEx* getNested(int side) const { return _nested[side]; }

    bool IsSideVisible(int side) const { return _hiddenSide != side; }
    int getHiddenSide() const { return _hiddenSide; }
    // No side hidden: hides `side`; `side` hidden: shows it; the other side
    // hidden: nothing. Returns the hidden side afterwards (-1 for none).
    int togglePane(int side);
    // Shows `side` alone (nothing when the other side is hidden already).
    void showOnlyPane(int side);

    // The sizes the sides want; both sides must be visible.
    void setPaneSizes(int size0, int size1);
    // PROPORTIONAL: ratio x 100 and 100; otherwise the ideal sizes. With side
    // 0 hidden the two are swapped.
    void getIdealSizes(int& size0, int& size1) const;
    void setProportion(double ratio);
    double getProportion() const { return _ratio; }
    // The room the two sides share: the length less the border and one bar.
    int getPaneSpace() const;

    void setSplitterLines(const std::vector<SplitterLine>& lines);
    const std::vector<SplitterLine>& getSplitterLines() const { return _lines; }

    // The resize rules: the two sides' sizes for a total, the ideal sizes and
    // the ratio.
    static std::pair<int, int> sizesForTotal(ResizeBehavior behavior, int total, int ideal0,
                                             int ideal1, double ratio);

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, CommandState& state) override;

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Handle;
    void applyResizeRules();
    void onBarDragged();
    QWidget* sideWidget(int side) const;
    std::vector<CommandTarget*> sidesByFocus() const;

    bool _thinBorders;
    int _hiddenSide = -1;
    double _ratio = 1.0;
    int _ideal[2] = {100, 100};
    QStackedWidget* _stacks[2] = {nullptr, nullptr};
    CSplitterWndEx* _nested[2] = {nullptr, nullptr};
    std::vector<SplitterLine> _lines;
    bool _applying = false;
};

} // namespace Utils::UI
