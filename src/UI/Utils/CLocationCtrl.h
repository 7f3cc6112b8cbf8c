// A one-line path bar: the current folder's icon at its left, a drawn
// frame, the full width of its parent under a given y, and a signal when
// the user presses Enter.
//
// The icon belongs to the location that setLocation shows: the first change
// the user types drops it (a typed location has none). Clicking into the bar
// selects the whole path (after the click, so the click does not undo it);
// leaving it puts the caret at the start. Enter never changes the text.
// Nothing can be dropped into the bar. The bar serves the Edit menu's
// commands through the command routing. User-interface thread only.
#pragma once

#include "Images/FontInfo.h"
#include "UI/Utils/CommandTarget.h"
#include "Utils/Utils.h"

#include <QColor>
#include <QIcon>
#include <QLineEdit>

namespace Utils::UI {

class CLocationCtrl : public QLineEdit, public CommandTarget {
    Q_OBJECT
public:
    // The band around the text; the icon sits in the left one.
    static constexpr int INSET_LEFT = 20;
    static constexpr int INSET_TOP = 4;
    static constexpr int INSET_RIGHT = 3;
    static constexpr int INSET_BOTTOM = 6;
    static constexpr int ICON_X = 2;
    static constexpr int ICON_Y = 2;
    static constexpr int ICON_SIZE = 16;

    explicit CLocationCtrl(QWidget* parent = nullptr);
    ~CLocationCtrl() override;

    // Shows a location and its icon (null for none); the bar counts as not
    // edited again.
    void setLocation(const tstring& text, const QIcon& icon);
    tstring getLocation() const { return text().toStdWString(); }
    const QIcon& icon() const { return _icon; }
    bool isEdited() const { return _edited; }

    void setNotifyOnEnter(bool notify) { _notifyOnEnter = notify; }
    bool notifiesOnEnter() const { return _notifyOnEnter; }
    void setBottomLine(bool bottomLine, const QColor& colour = QColor());
    bool hasBottomLine() const { return _bottomLine; }

    // Places the bar at (0, y) across its parent's width; returns its
    // height.
    int layout(int y);

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, CommandState& state) override;

signals:
    // Enter was pressed (with setNotifyOnEnter).
    void locationEntered(CLocationCtrl* control);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateInsets();
    void onTextEdited();
    void selectAllAfterClick();

    FontInfo _font{L"Tahoma", 8};
    QIcon _icon;
    bool _notifyOnEnter = false;
    bool _bottomLine = false;
    QColor _lineColour;
    bool _edited = false;
};

} // namespace Utils::UI
