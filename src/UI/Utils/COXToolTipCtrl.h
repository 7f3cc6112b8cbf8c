// The program's tooltip window: multi-line tips for rectangular "tools" of a
// parent window, with an initial delay, an automatic hide time, colours and a
// maximum width per tool, and tips of two parts ("short\rlong": a click on
// the tip switches between the short and the extended text).
//
// It watches the mouse and keyboard through MsgHooker instead of relying on
// the parent to relay them: a cursor resting on a tool shows its tip after
// initialDelay; the tip hides after autoPopTime and does not come back
// until the cursor leaves the tool and returns; a key, the wheel or any
// press but a left one on the tip hides it. A tool's text is stored, or
// asked of the owner each time (addTool with TEXT_CALLBACK). Tools are found
// by child window first, then by rectangle (in the parent's coordinates)
// with an index sorted by top that is rebuilt after tools change, so a
// panel of 100,000 tools that moves every rectangle at each scroll stays
// quick. User-interface thread only.
#pragma once

#include "UI/Utils/MsgHooker.h"
#include "Utils/Utils.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Utils::UI {

class FontInfo;

// One tool: a window, an id, a rectangle in the parent's coordinates.
struct COXToolTipInfo {
    QPointer<QWidget> window;
    uint32_t id = 0;
    QRect rect;
    bool textCallback = false; // the text is asked for each time
    tstring text;
    int maxWidth = 0; // 0: no maximum
    QColor textColour;       // invalid: the palette's tooltip text
    QColor backgroundColour; // invalid: the palette's tooltip base
    uint32_t flags = 0;
};

class COXToolTipCtrl : public QWidget, public MsgHooker::MsgHookObserver {
    Q_OBJECT
public:
    // The text of a tool asked for each time: (tool window, tool id).
    using TextCallback = std::function<tstring(QWidget* window, uint32_t id)>;
    static inline const std::optional<tstring> TEXT_CALLBACK = std::nullopt;

    static constexpr int DEFAULT_INITIAL_DELAY = 800;
    static constexpr int DEFAULT_AUTO_POP_TIME = 5000;
    static constexpr int DEFAULT_CHECK_INTERVAL = 50;
    // The tools before the first one whose top is below the cursor that the
    // rectangle search also looks at first.
    static constexpr int SEARCH_BACK = 20;

    COXToolTipCtrl();
    ~COXToolTipCtrl() override;

    // Watches `parent`'s tools (and turns on its mouse tracking).
    bool create(QWidget* parent);
    QWidget* toolParent() const { return _parent; }

    void setTextCallback(TextCallback callback) { _textCallback = std::move(callback); }

    // A new tool for `window` (a descendant of the parent, or the parent)
    // with the given text or TEXT_CALLBACK; its rectangle is `rect` in the
    // window's coordinates, or the whole window. False without a window.
    bool addTool(QWidget* window, const std::optional<tstring>& text, const QRect* rect,
                 uint32_t id);
    // The tool, to change its rectangle, text or colours; null when there
    // is none. The index of rectangles is rebuilt at the next search.
    // Inline: a scroll of a large panel looks up every tool in a loop.
    COXToolTipInfo* getToolForUpdate(QWidget* window, uint32_t id)
    {
        _topIndexValid = false;
        const auto found = _toolMap.find(ToolKey{window, id});
        return found == _toolMap.end() ? nullptr : found->second;
    }
    void removeAllTools();
    size_t toolCount() const { return _tools.size(); }

    // The tip's font; the status bar's font (followed when it changes)
    // unless another one is given.
    void setFont(const FontInfo& font, bool redraw);
    bool hasDefaultFont() const { return _defaultFont; }
    const QFont& tipFont() const { return _font; }

    void setEnabledTips(bool enabled) { _enabled = enabled; }
    void setMargins(int left, int top, int right, int bottom);
    void setDefaultMaxWidth(int width) { _defaultMaxWidth = width; }
    void setDefaultColours(const QColor& text, const QColor& background);
    void setCursorOffset(const QPoint& offset) { _cursorOffset = offset; }

    // The tool under a point of the parent's coordinates, or null.
    COXToolTipInfo* findTool(const QPoint& parentPoint, const QPoint& screenPoint);

    // Where a box of `box` pixels goes for a cursor at `point`: below right
    // of it, moved to stay inside `workArea`, and above the cursor (its
    // bottom `aboveGap` pixels above `point`) when it would pass the work
    // area's bottom.
    static QRect placeBox(const QPoint& point, const QSize& box, const QRect& workArea,
                          int aboveGap);

    // State, for the owner and the tests.
    COXToolTipInfo* currentTool() const { return _currentTool; }
    bool isTipShown() const { return isVisible(); }
    bool isHiddenForTool() const { return _hidden; }
    bool hasExtendedText() const { return _hasExtendedText; }
    bool isExtendedShown() const { return _extendedShown; }
    // The text the tip shows now.
    const QString& shownText() const { return _shownText; }

    // The delays in milliseconds; tests shorten them.
    int initialDelay = DEFAULT_INITIAL_DELAY;
    int autoPopTime = DEFAULT_AUTO_POP_TIME;
    int checkInterval = DEFAULT_CHECK_INTERVAL;

    void onMouseMessage(const MsgHooker::MouseMessage& message) override;
    void onKeyboardMessage(const MsgHooker::KeyMessage& message) override;

protected:
    virtual QRect calcBoxPosition(const QPoint& point, const COXToolTipInfo& tool,
                                  const QSize& box);
    virtual QSize calcBoxSize(const QString& text, int maxWidth);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct ToolKey {
        const QWidget* window;
        uint32_t id;
        bool operator==(const ToolKey&) const = default;
    };
    struct ToolKeyHash {
        size_t operator()(const ToolKey& key) const
        {
            return std::hash<const void*>()(key.window) ^ (std::hash<uint32_t>()(key.id) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct TopEntry {
        int position;
        int top;
    };

    void hideTip();
    void startShowTimer(COXToolTipInfo* tool);
    void display(const QPoint& point);
    void onShowTimer();
    void onCheckTimer();
    QString getToolText(const COXToolTipInfo& tool);
    bool isCursorOnTip(const QPoint& screenPoint) const;
    COXToolTipInfo* toolUnderCursor();
    COXToolTipInfo* findByRectangle(const QPoint& parentPoint);
    void buildTopIndex();
    void takeStatusBarFont();
    int textFlags() const;

    QPointer<QWidget> _parent;
    int _marginLeft = 5;
    int _marginTop = 5;
    int _marginRight = 6;
    int _marginBottom = 6;
    int _defaultMaxWidth = 0;
    QPoint _cursorOffset{0, 20};
    QFont _font;
    bool _defaultFont = true;
    COXToolTipInfo* _currentTool = nullptr;
    int _timeShown = 0;
    bool _enabled = true;
    bool _hidden = false;
    bool _hasExtendedText = false;
    bool _extendedShown = false;
    QColor _defaultTextColour;
    QColor _defaultBackgroundColour;
    QString _shownText;
    QPoint _displayPoint;
    QPoint _cursor; // the last screen position the hooks reported
    TextCallback _textCallback;
    std::vector<std::unique_ptr<COXToolTipInfo>> _tools;
    std::unordered_map<ToolKey, COXToolTipInfo*, ToolKeyHash> _toolMap;
    std::vector<TopEntry> _topIndex;
    bool _topIndexValid = false;
    QTimer _showTimer;
    QTimer _checkTimer;
};

} // namespace Utils::UI
