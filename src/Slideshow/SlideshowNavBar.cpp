/*
 * Builds a row of command buttons, places them on each resize and paints the gradient behind them.
 * The constructor creates every button through addButton, which files it in the buttons map under
 * its command id; a click sends that id to the viewer. updateButtons and resizeEvent fetch buttons
 * by the same ids with operator[], so an id used there must have been added first, or the map
 * would hand back a null pointer.
 */
#include "Slideshow/SlideshowNavBar.h"

#include "Slideshow/SlideshowViewer.h"
#include "UI/Utils/CBitmapButtonEx.h"
#include "Utils/StringTable.h"

#include <QIcon>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

namespace Slideshow {

namespace {

constexpr int ICON_SIZE = 28;

// A button of the bar: the toolkit's four-picture button over a soft white
// plate while the pointer is on it, a deeper one while pressed.
class NavButton : public Utils::UI::CBitmapButtonEx {
public:
    using CBitmapButtonEx::CBitmapButtonEx;

protected:
    // Draws nothing for a button at rest, so the bar's gradient shows through. Pressed wins over
    // hover. The inset of 1.5 keeps the border line inside the button: a 40-pixel rect gets a
    // 37-pixel plate.
    void drawBackground(QPainter& painter, const QRect& rect, bool hover, bool pressed) override
    {
        if (!hover && !pressed)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        painter.fillPath(plate, pressed ? QColor(255, 255, 255, 200) : QColor(255, 255, 255, 120));
        painter.setPen(QColor(0x60, 0x7D, 0xB0, 160));
        painter.drawPath(plate);
    }
};

// The picture of one look of a themed icon, in device pixels; without an
// icon theme, the command's name written out, so that the button still
// says what it does.
QImage lookOf(const QIcon& icon, QIcon::Mode mode, const QString& fallback, qreal ratio)
{
    if (!icon.isNull()) {
        // The size is in logical pixels: at a ratio of 2 the theme is asked for a picture of 56
        // device pixels.
        QImage image = icon.pixmap(QSize(ICON_SIZE, ICON_SIZE), ratio, mode).toImage();
        if (!image.isNull())
            return image;
    }
    // 36 logical pixels; at a ratio of 1.5 the picture has 54 device pixels, while the drawing
    // below still counts in 36.
    const int side = SlideshowNavBar::BUTTON_SIZE - 4;
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    // Only the disabled look differs in the written form, so hover and press are told apart by the
    // plate alone.
    painter.setPen(mode == QIcon::Disabled ? QColor(0x80, 0x80, 0x80) : QColor(0x10, 0x20, 0x40));
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter | Qt::TextWordWrap, fallback);
    return image;
}

} // namespace

SlideshowNavBar::SlideshowNavBar(SlideshowViewer* viewer) : QWidget(viewer), viewer(viewer)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    addButton(SlideshowViewer::ID_HELP, "help-contents");
    addButton(SlideshowViewer::ID_OPTIONS, "configure");
    addButton(SlideshowViewer::ID_FIRST, "media-skip-backward");
    addButton(SlideshowViewer::ID_PREVIOUS, "media-seek-backward");
    addButton(SlideshowViewer::ID_PLAY, "media-playback-start");
    addButton(SlideshowViewer::ID_NEXT, "media-seek-forward");
    addButton(SlideshowViewer::ID_LAST, "media-skip-forward");
    addButton(SlideshowViewer::ID_CLOSE, "window-close");
}

void SlideshowNavBar::addButton(int command, const char* iconName)
{
    auto* button = new NavButton(this);
    const QString name = QString::fromLatin1(iconName);
    // The symbolic variant of the icon is used when the theme lacks the plain one; if both are
    // missing, lookOf writes the label instead.
    const QIcon icon = QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic")));
    // The tooltip is the part of the command's text after its line break.
    const QString text = QString::fromStdWString(Utils::StringTable::load(uint32_t(command)));
    // A text of "Start the show\nPlay" gives "Play". Without a line break the tooltip is empty,
    // and so are the accessible name and the written label taken from it.
    button->setToolTip(text.section(QLatin1Char('\n'), 1));
    button->setAccessibleName(button->toolTip());
    const qreal ratio = devicePixelRatioF();
    const QString label = button->toolTip();
    button->setBitmaps(lookOf(icon, QIcon::Normal, label, ratio), lookOf(icon, QIcon::Active, label, ratio),
                       lookOf(icon, QIcon::Selected, label, ratio), lookOf(icon, QIcon::Disabled, label, ratio));
    button->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    connect(button, &QAbstractButton::clicked, this, [this, command] {
        // Help runs after the click is over; the others at once.
        if (command == SlideshowViewer::ID_HELP)
            QMetaObject::invokeMethod(viewer, [v = viewer] { v->onCommand(SlideshowViewer::ID_HELP); },
                                      Qt::QueuedConnection);
        else
            viewer->onCommand(command);
    });
    buttons[command] = button;
}

Utils::UI::CBitmapButtonEx* SlideshowNavBar::getButton(int command) const
{
    // find is used so that an unknown id gives null and adds no empty entry to the map.
    auto i = buttons.find(command);
    return i == buttons.end() ? nullptr : i->second;
}

void SlideshowNavBar::updateButtons(bool canGoBack, bool canGoForward)
{
    buttons[SlideshowViewer::ID_FIRST]->setEnabled(canGoBack);
    buttons[SlideshowViewer::ID_PREVIOUS]->setEnabled(canGoBack);
    buttons[SlideshowViewer::ID_NEXT]->setEnabled(canGoForward);
    buttons[SlideshowViewer::ID_LAST]->setEnabled(canGoForward);
}

void SlideshowNavBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int y = (height() - BUTTON_SIZE) / 2;
    // The middle group is 240 wide: four steps of 50 plus one button of 40. A bar of 1024 puts
    // First at 392 and the end of Last at 632, with 392 left on each side. Below a width of 440
    // the group would run into Help, which ends at 100.
    const int c = (width() - 240) / 2;
    buttons[SlideshowViewer::ID_OPTIONS]->move(10, y);
    buttons[SlideshowViewer::ID_HELP]->move(60, y);
    buttons[SlideshowViewer::ID_FIRST]->move(c, y);
    buttons[SlideshowViewer::ID_PREVIOUS]->move(c + 50, y);
    buttons[SlideshowViewer::ID_PLAY]->move(c + 100, y);
    buttons[SlideshowViewer::ID_NEXT]->move(c + 150, y);
    buttons[SlideshowViewer::ID_LAST]->move(c + 200, y);
    buttons[SlideshowViewer::ID_CLOSE]->move(width() - 50, y);
}

void SlideshowNavBar::paintEvent(QPaintEvent*)
{
    // Light blue at the top to a deeper blue at the bottom, flattening in
    // the middle.
    const QColor top(0xE8, 0xED, 0xFB), bottom(0x98, 0xAF, 0xD6);
    auto blend = [&](double factor) {
        return QColor::fromRgbF(float(top.redF() + (bottom.redF() - top.redF()) * factor),
                                float(top.greenF() + (bottom.greenF() - top.greenF()) * factor),
                                float(top.blueF() + (bottom.blueF() - top.blueF()) * factor));
    };
    QLinearGradient gradient(0, -0.01, 0, height() + 0.01);
    const double positions[] = {0, 0.3, 0.5, 0.6, 1.0};
    // Paired by index with the positions, each factor being the share of the deeper colour. The
    // red part is 232 at the top, 176 at 0.3, 152 from 0.5 to 0.6 and 216 at the bottom edge.
    const double factors[] = {0, 0.7, 1.0, 1.0, 0.2};
    for (int i = 0; i < 5; ++i)
        gradient.setColorAt(positions[i], blend(factors[i]));
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}

} // namespace Slideshow
