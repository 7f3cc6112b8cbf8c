// The toolkit's style: the desktop's style with the program's chrome drawn
// over it in the theme palette's colours (XPThemes.h).
//
// Menus and the menu bar: palette colours 0 to 14 (gradient menu bar, icon
// column, selected item fill and frame, check squares); an item's icon is
// the small-set picture of its command (CommandAction), greyed through the
// registry's disabled picture. Toolbars of the toolkit (CToolBarEx):
// background gradient, flat buttons, command pictures, texts, drop-down
// arrow and etched separators. Everything else is the desktop's style.
#pragma once

#include <QProxyStyle>

namespace Utils::UI {

class XPThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the style of that name; Fusion when it is empty or unknown.
    explicit XPThemeStyle(const QString& baseStyle = QString());

    // The width of the icon column of popup menus.
    static constexpr int MENU_ICON_COLUMN = 24;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawMenuBarBackground(QPainter* painter, const QRect& rect, const QWidget* widget) const;
    QSize menuItemSize(const QStyleOption* option, const QSize& size, const QWidget* widget) const;

    bool drawToolBarPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const;
    bool drawToolButton(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawToolButtonLabel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
};

} // namespace Utils::UI
