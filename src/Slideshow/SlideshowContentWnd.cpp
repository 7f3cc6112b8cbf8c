/*
 * Shows the viewer's current slide and passes input back to the viewer, which keeps the slides and
 * the current index. showCurrentSlide resets the helper and starts reading; getImagesToRead names
 * the pictures around the current slide, and the reader's event, caught in event, leads to a
 * repaint. Notes and captions are rendered into textImage, which is dropped on a slide change, a
 * resize or the close, and remade when the font size differs. startSlideshow gives the helper
 * priority in the reader, and closeSlideshow must follow to take it back and save the zoom.
 */
#include "Slideshow/SlideshowContentWnd.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Images/BitmapsReader.h"
#include "Options/SlideshowOptions.h"
#include "Slideshow/SlideshowViewer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "WebAlbums/HtmlConverter.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWheelEvent>

namespace Slideshow {

using Options::theSlideshowOptions;

namespace {

// A move of 3 pixels on an axis keeps the cursor hidden; the fourth brings it back.
constexpr int CURSOR_SLACK = 3; // pixels the mouse may move while hidden
constexpr uint32_t IDS_DELETE_FILE = 10075;

// The constructor loads the zoom from this node and closeSlideshow saves it there, so both must
// keep using the same one for a zoom to carry over.
Preferences zoomNode()
{
    return Preferences::root().node(L"Slideshow");
}

QFont slideFont(int points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setBold(true);
    return font;
}

} // namespace

// QTextLayout wraps each paragraph until the result is one line short of the limit; all that is
// left, later paragraphs included, then goes into the last line. With a limit of 3 and a text that
// wraps to 5 lines, the first two come out whole and the third holds the remainder, elided to the
// width.
QStringList SlideshowContentWnd::layOutLines(const QString& text, const QFont& font, int width, int maxLines, int maxHeight)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    const int lineHeight = metrics.lineSpacing();
    // A positive maxLines wins and maxHeight is ignored. Otherwise 888 pixels at a spacing of 40
    // give 22 lines. The result is kept at 1 or more, since a limit of 0 would never match the
    // last-line test below and the text would run on uncut.
    const int limit = maxLines > 0 ? maxLines : std::max(1, maxHeight / std::max(1, lineHeight));
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The layout finds the break only once the width is set, so this has to come before
            // textLength is read.
            line.setLineWidth(width);
            if (lines.size() == limit - 1) {
                // The last line holds the rest, cut with an ellipsis.
                QString rest = paragraphs[p].mid(line.textStart());
                for (int q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                // elidedText returns a text that fits unchanged, so one that ends exactly on the
                // last allowed line gets no ellipsis.
                lines << metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
                layout.endLayout();
                return lines;
            }
            lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

SlideshowContentWnd::SlideshowContentWnd(SlideshowViewer* viewer, Images::BitmapsReader& reader)
    : QWidget(viewer), viewer(viewer), reader(reader), helper(this, &reader)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so the painting code has to cover the
    // area itself; the note and empty-show branches fill it with black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    helper.loadZoom(zoomNode());
    reader.addClient(this);
    // The point (-1, -1) means that there is no earlier scroll position; onZoomChanged answers it
    // with a full repaint instead of a scroll.
    helper.recalcLayout(QPoint(-1, -1));
}

SlideshowContentWnd::~SlideshowContentWnd()
{
    // The reader is held by reference and used here, so it must outlive this window.
    reader.removeClient(this);
}

void SlideshowContentWnd::startSlideshow()
{
    // A show started over a running one takes its place.
    reader.setPreferredClient(nullptr);
    reader.setPreferredClient(&helper);
}

void SlideshowContentWnd::showCurrentSlide()
{
    // The reset comes before curImage is set, so that nothing of the previous slide stays in the
    // helper. A note sets no curImage, but updateImages still runs for it.
    helper.reset();
    const Slide& slide = viewer->getSlide(viewer->getCurSlide());
    if (slide.type == Slide::IMAGE_SLIDE)
        helper.curImage = slide.imageInfo;
    textImage = QImage();
    // From here on a resize asks the helper for pictures again instead of only laying out anew.
    slideShown = true;
    helper.updateImages(false);
    update();
    if (!theSlideshowOptions.navigationBarVisible)
        showCursor(false);
}

void SlideshowContentWnd::closeSlideshow(bool critical)
{
    // Cleared first, so that a resize after the close does not ask for pictures of a show that has
    // ended.
    slideShown = false;
    helper.saveZoom(zoomNode());
    reader.setPreferredClient(nullptr);
    showCursor(true);
    helper.reset();
    textImage = QImage();
    wheelRemainder = 0;
    // A critical close stops here: the priority is already given back and the zoom saved, but the
    // layout and the reader's contents are left alone.
    if (critical)
        return;
    helper.recalcLayout(QPoint(-1, -1));
    // Image mode keeps what the reader holds for its own use.
    const auto& imageModeOpen = SlideshowViewer::imageModeQuery();
    // A query that was never set counts as image mode being closed, so the reader is reset then
    // too.
    if (!imageModeOpen || !imageModeOpen())
        reader.reset();
}

void SlideshowContentWnd::showCursor(bool show)
{
    // The early return also protects hiddenCursorPos: hiding an already hidden cursor on each new
    // slide must not move the point from which mouseMoveEvent measures.
    if (show == cursorShown)
        return;
    cursorShown = show;
    if (show) {
        unsetCursor();
        return;
    }
    // Kept in screen coordinates, which is why mouseMoveEvent compares it with globalPosition and
    // not with the position inside the window.
    hiddenCursorPos = QCursor::pos();
    setCursor(Qt::BlankCursor);
}

// ---- ImageViewer ----

void SlideshowContentWnd::getImagesToRead(ViewedImage& prev, ViewedImage& cur, ViewedImage& next)
{
    // All three are cleared first, because an index left at -1 by getNeighbours skips its
    // assignment, and the caller must then find an empty entry.
    prev.clear(), cur.clear(), next.clear();
    int p = -1, c = -1, n = -1;
    viewer->getNeighbours(p, c, n);
    if (p >= 0)
        prev = viewer->getSlide(p).imageInfo;
    if (c >= 0)
        cur = viewer->getSlide(c).imageInfo;
    if (n >= 0)
        next = viewer->getSlide(n).imageInfo;
}

// Offers the id to the same three slides that getImagesToRead reports, in the order previous,
// current, next, and stops at the first one the viewer accepts. The caller gets false when none of
// them does.
bool SlideshowContentWnd::onImageIDFound(int32_t imageID, const std::filesystem::path& imagePath)
{
    int p = -1, c = -1, n = -1;
    viewer->getNeighbours(p, c, n);
    for (int index : {p, c, n})
        if (index >= 0 && viewer->setSlideImageID(index, imageID, imagePath))
            return true;
    SL_ASSERT(false);
    return false;
}

void SlideshowContentWnd::onZoomChanged(QPoint oldScrollPosition)
{
    // Old minus new, because the picture moves against the scroll position: going from x 100 to x
    // 110 gives -10, a shift of 10 pixels to the left.
    const QPoint moved = oldScrollPosition - helper.getScrollPosition();
    const double ratio = devicePixelRatioF();
    // A pure scroll by whole logical pixels moves what is drawn already.
    if (oldScrollPosition != QPoint(-1, -1) && ratio == 1.0 && std::abs(moved.x()) < width() &&
        std::abs(moved.y()) < height()) {
        scroll(moved.x(), moved.y());
        return;
    }
    update();
}

// ---- painting ----

void SlideshowContentWnd::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (viewer->getNumSlides() == 0) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    const Slide& slide = viewer->getSlide(viewer->getCurSlide());
    if (slide.type == Slide::TEXT_SLIDE) {
        SL_ASSERT_MSG(theSlideshowOptions.showAlbumNotes, L"theSlideshowOptions.showAlbumNotes");
        paintTextSlide(painter, slide.text);
        return;
    }
    helper.paint(painter, event->rect());
    if (theSlideshowOptions.showImageDescriptions || theSlideshowOptions.showFilenames)
        paintCaption(painter);
}

void SlideshowContentWnd::paintTextSlide(QPainter& painter, const std::wstring& note)
{
    painter.fillRect(rect(), Qt::black);
    // Converting and wrapping the note is done only when no picture is cached or the font size
    // differs, so ordinary repaints just draw textImage.
    if (textImage.isNull() || textFontSize != theSlideshowOptions.fontSize) {
        std::wstring plain = note;
        WebAlbums::HtmlConverter(WebAlbums::HtmlConverter::OUTPUT_TEXT).convert(plain);
        const QFont font = slideFont(theSlideshowOptions.fontSize);
        // The division comes first: a width of 1920 gives 96, doubled to 192, so the lines wrap at
        // 1728 pixels. The same 192 is taken off the height, which leaves 888 of 1080.
        const int margin = 2 * (width() / 20);
        const QStringList lines = layOutLines(QString::fromStdWString(plain), font, width() - margin, 0,
                                              height() - margin);
        const QFontMetrics metrics(font);
        int textWidth = 1;
        for (const QString& line : lines)
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        const double ratio = devicePixelRatioF();
        const QSize size(textWidth + 1, int(lines.size()) * metrics.lineSpacing() + 1);
        textImage = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        textImage.setDevicePixelRatio(ratio);
        textImage.fill(Qt::transparent);
        QPainter text(&textImage);
        text.setFont(font);
        text.setPen(Qt::white);
        for (int i = 0; i < lines.size(); ++i)
            text.drawText(QRect(0, i * metrics.lineSpacing(), size.width(), metrics.lineSpacing()), Qt::AlignHCenter,
                          lines[i]);
        textFontSize = theSlideshowOptions.fontSize;
    }
    const QSize size = textImage.deviceIndependentSize().toSize();
    const int x = (width() - size.width()) / 2;
    // A note taller than the window starts at the top edge, so that its beginning stays visible.
    const int y = size.height() > height() ? 0 : (height() - size.height()) / 2;
    painter.drawImage(QPoint(x, y), textImage);
}

// Looks the image up in the catalogue and joins description and file name as the options ask. A
// failed lookup is logged and not passed on, so painting goes ahead with the name taken from the
// path.
std::wstring SlideshowContentWnd::captionText(int& lineBudget) const
{
    const Slide& slide = viewer->getSlide(viewer->getCurSlide());
    std::wstring description, fileName;
    if (slide.imageInfo.imageID != Data::INVALID_ID) {
        try {
            Data::Image image;
            if (Data::theDataManager.getImage(slide.imageInfo.imageID, image)) {
                description = image.description;
                fileName = image.getFileName();
            }
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("SlideshowContentWnd::captionText"), e, L"getImage(%d) failed",
                                  slide.imageInfo.imageID);
        }
    }
    // In files mode the name comes from the path even if the catalogue knew one; otherwise the
    // path is only the fallback.
    if (viewer->isFilesMode() || fileName.empty())
        fileName = Utils::pathToText(slide.imageInfo.imagePath.filename());
    std::wstring caption;
    lineBudget = 0;
    if (theSlideshowOptions.showImageDescriptions && !description.empty() && !viewer->isFilesMode()) {
        WebAlbums::HtmlConverter(WebAlbums::HtmlConverter::OUTPUT_TEXT).convert(description);
        caption = description;
        lineBudget = 3;
    }
    if (theSlideshowOptions.showFilenames) {
        if (!caption.empty())
            caption += L"\n\n";
        caption += fileName;
        // Two more lines cover the blank line and the name after a description, 5 in all. A name
        // on its own has a budget of 2 and may wrap once.
        lineBudget += 2;
    }
    return caption;
}

// White letters with a 1-pixel black outline and a black shadow 2 pixels
// right of and below them.
QImage SlideshowContentWnd::renderOutlinedText(const QString& text, int width, int maxLines) const
{
    const QFont font = slideFont(theSlideshowOptions.fontSize);
    const QFontMetrics metrics(font);
    const QStringList lines = layOutLines(text, font, width, maxLines, 0);
    const double ratio = devicePixelRatioF();
    // The 5 extra pixels leave room below the last line for the outline and the shadow: three
    // lines at a spacing of 30 make a picture 95 high.
    const QSize size(width, int(lines.size()) * metrics.lineSpacing() + 5);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainterPath path;
    for (int i = 0; i < lines.size(); ++i) {
        const int x = (width - metrics.horizontalAdvance(lines[i])) / 2;
        // addText places the baseline, not the top of the letters, hence the added ascent.
        path.addText(QPointF(x, i * metrics.lineSpacing() + metrics.ascent()), font, lines[i]);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow has to be painted first, or it would cover the white letters.
    painter.fillPath(path.translated(2, 2), Qt::black);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    return image;
}

void SlideshowContentWnd::paintCaption(QPainter& painter)
{
    int budget = 0;
    const std::wstring caption = captionText(budget);
    if (caption.empty())
        return;
    if (textImage.isNull() || textFontSize != theSlideshowOptions.fontSize) {
        textImage = renderOutlinedText(QString::fromStdWString(caption), std::max(1, width() - CAPTION_MARGIN), budget);
        textFontSize = theSlideshowOptions.fontSize;
    }
    const QSize size = textImage.deviceIndependentSize().toSize();
    const int x = (width() - size.width()) / 2;
    // The caption sits on the bottom edge; one taller than the window starts at the top instead of
    // above it.
    const int y = std::max(0, height() - size.height());
    painter.drawImage(QPoint(x, y), textImage);
}

void SlideshowContentWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cached text was wrapped for the old width.
    textImage = QImage();
    // Before the first slide of a show the helper has nothing to ask for.
    if (slideShown)
        helper.updateImages(false);
    else
        helper.recalcLayout(QPoint(-1, -1));
}

bool SlideshowContentWnd::event(QEvent* event)
{
    if (event->type() == Images::BitmapsReader::BITMAP_READ_EVENT) {
        // With no slides left there is no current one to update, so a late result is swallowed;
        // the event counts as handled either way.
        if (viewer->getNumSlides() > 0 && helper.OnBitmapReady())
            update();
        return true;
    }
    return QWidget::event(event);
}

// ---- input ----

void SlideshowContentWnd::command(int id)
{
    viewer->onCommand(id);
}

void SlideshowContentWnd::onZoomCommand(int id)
{
    // Menu entries are greyed out by the same test, but a command can also arrive by another
    // route, so it is checked again here.
    if (!canZoom())
        return;
    switch (id) {
    case SlideshowViewer::ID_ZOOM_100:
        helper.setZoom(100, ImageViewerHelper::ZOOM_KEY_100);
        break;
    case SlideshowViewer::ID_ZOOM_FIT:
        helper.setZoom(0, ImageViewerHelper::ZOOM_KEY_FIT);
        break;
    case SlideshowViewer::ID_ZOOM_IN:
        helper.setZoom(0, ImageViewerHelper::ZOOM_KEY_IN);
        break;
    case SlideshowViewer::ID_ZOOM_OUT:
        helper.setZoom(0, ImageViewerHelper::ZOOM_KEY_OUT);
        break;
    default:
        break;
    }
}

void SlideshowContentWnd::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        showCursor(true);
        command(SlideshowViewer::ID_CLOSE);
        return;
    }
    // Has to be read before pause, which the next line calls for every key but Escape. Space thus
    // stops a running show and starts a stopped one.
    const bool wasPlaying = viewer->isPlaying();
    viewer->pause();
    // With Alt held, Delete is the one key that acts; the rest are swallowed and do not reach the
    // switch, where a plain Delete means the file instead of the image.
    if (event->modifiers() & Qt::AltModifier) {
        if (key == Qt::Key_Delete)
            command(SlideshowViewer::ID_DELETE_IMAGE);
        return;
    }
    switch (key) {
    case Qt::Key_Space:
        if (!wasPlaying)
            command(SlideshowViewer::ID_PLAY);
        break;
    case Qt::Key_PageUp:
        command(SlideshowViewer::ID_PREVIOUS);
        break;
    case Qt::Key_PageDown:
        command(SlideshowViewer::ID_NEXT);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // A picture wider than the screen scrolls; one that fits steps to
        // the previous or next slide, as Page Up and Page Down do.
        if (helper.getScrollArea().width() > helper.getClientDimensions().width()) {
            helper.OnKeyDown(key, event->modifiers() & Qt::KeypadModifier, event->isAutoRepeat());
            break;
        }
        command(key == Qt::Key_Left ? SlideshowViewer::ID_PREVIOUS : SlideshowViewer::ID_NEXT);
        break;
    case Qt::Key_Home:
        command(SlideshowViewer::ID_FIRST);
        break;
    case Qt::Key_End:
        command(SlideshowViewer::ID_LAST);
        break;
    case Qt::Key_Delete:
        command(SlideshowViewer::ID_DELETE_FILE);
        break;
    case Qt::Key_N:
        command(SlideshowViewer::ID_TOGGLE_NAVBAR);
        break;
    case Qt::Key_F1:
        command(SlideshowViewer::ID_HELP);
        break;
    // Files mode only switches the file name. Otherwise presses run through four states: from
    // nothing shown to description, then name, then both, then nothing again, because the name
    // flips each time the description goes off.
    case Qt::Key_C:
        if (viewer->isFilesMode()) {
            theSlideshowOptions.showFilenames = !theSlideshowOptions.showFilenames;
        } else if (!theSlideshowOptions.showImageDescriptions) {
            theSlideshowOptions.showImageDescriptions = true;
        } else {
            theSlideshowOptions.showImageDescriptions = false;
            theSlideshowOptions.showFilenames = !theSlideshowOptions.showFilenames;
        }
        theSlideshowOptions.save();
        viewer->applyOptions();
        break;
    default:
        helper.OnKeyDown(key, event->modifiers() & Qt::KeypadModifier, event->isAutoRepeat());
        break;
    }
}

void SlideshowContentWnd::keyReleaseEvent(QKeyEvent* event)
{
    helper.OnKeyUp(event->key(), event->isAutoRepeat());
}

void SlideshowContentWnd::focusOutEvent(QFocusEvent* event)
{
    // A key still held down now will send its release to another window, so keyReleaseEvent would
    // not tell the helper about it.
    helper.OnFocusLost();
    QWidget::focusOutEvent(event);
}

void SlideshowContentWnd::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const QPoint at = event->position().toPoint();
    showCursor(true);
    viewer->pause();
    if (event->button() == Qt::LeftButton) {
        helper.OnLButtonDown(at);
        return;
    }
    // A true result means the helper has used the right click itself, and no menu opens.
    if (event->button() != Qt::RightButton || helper.OnRButtonDown(at))
        return;
    if (viewer->getNumSlides() == 0)
        return;
    // The menu is kept until the next one (or the window) goes: a command
    // chosen in it runs inside the menu's own mouse event, after the menu
    // closed, and one that lets events run (the options dialog, a deletion
    // with its question) would otherwise delete the menu under that event.
    if (contextMenu)
        contextMenu->deleteLater();
    QMenu* menu = createContextMenu();
    contextMenu = menu;
    // popup returns at once while the menu stays open, so the menu has to live on after this
    // function.
    menu->popup(event->globalPosition().toPoint());
}

void SlideshowContentWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // A plain double click only toggles the bar; with Shift or Ctrl it goes to the helper. The
        // first click of the pair has already paused the show through mousePressEvent.
        if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            command(SlideshowViewer::ID_TOGGLE_NAVBAR);
            return;
        }
        showCursor(true);
        viewer->pause();
        helper.OnLButtonDblClk(at);
        return;
    }
    if (event->button() == Qt::RightButton) {
        showCursor(true);
        viewer->pause();
        helper.OnRButtonDblClk(at);
    }
}

void SlideshowContentWnd::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        helper.OnLButtonUp(at);
    else if (event->button() == Qt::RightButton)
        helper.OnRButtonUp(at);
}

void SlideshowContentWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (!cursorShown) {
        const QPoint moved = event->globalPosition().toPoint() - hiddenCursorPos;
        if (std::abs(moved.x()) > CURSOR_SLACK || std::abs(moved.y()) > CURSOR_SLACK)
            showCursor(true);
    }
    helper.OnMouseMove(event->position().toPoint());
}

void SlideshowContentWnd::wheelEvent(QWheelEvent* event)
{
    event->accept();
    viewer->pause();
    // Whole notches only: a touchpad's small deltas add up to one.
    wheelRemainder += event->angleDelta().y();
    while (std::abs(wheelRemainder) >= WHEEL_NOTCH) {
        const bool forward = wheelRemainder > 0;
        // Takes one notch off and keeps the rest: three deltas of 50 make 150, which moves one
        // slide back and leaves 30. At the first or last slide the notch is used up without
        // effect.
        wheelRemainder += forward ? -WHEEL_NOTCH : WHEEL_NOTCH;
        // Read anew for each notch, since showSlide may have changed it in the turn before.
        const int cur = viewer->getCurSlide();
        if (forward && cur > 0)
            viewer->showSlide(cur - 1);
        else if (!forward && cur < viewer->getNumSlides() - 1)
            viewer->showSlide(cur + 1);
    }
}

// Needs at least one slide, as it reads the current one; mousePressEvent checks this before
// calling. The menu belongs to this window, and the caller decides when it goes.
QMenu* SlideshowContentWnd::createContextMenu()
{
    SL_ASSERT_MSG(viewer->getCurSlide() < viewer->getNumSlides(), L"owner->getCurSlide() < owner->getNumSlides()");
    auto* menu = new QMenu(this);
    const int cur = viewer->getCurSlide();
    const int last = viewer->getNumSlides() - 1;
    const bool textSlide = viewer->getSlide(cur).type == Slide::TEXT_SLIDE;
    // The text after a tab is only displayed as a shortcut; the keys themselves are handled in
    // keyPressEvent. With the viewer as context, the connection ends when the viewer is destroyed.
    auto add = [&](const QString& text, int id, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, viewer, [v = viewer, id] { v->onCommand(id); });
    };
    add(QStringLiteral("Toggle &Navigation Bar\tN"), SlideshowViewer::ID_TOGGLE_NAVBAR, true);
    add(QStringLiteral("&Play\tSpace"), SlideshowViewer::ID_PLAY, true);
    add(QStringLiteral("&Close\tESC"), SlideshowViewer::ID_CLOSE, true);
    add(QStringLiteral("&Options..."), SlideshowViewer::ID_OPTIONS, true);
    menu->addSeparator();
    // With a single slide both cur and last are 0, so all four moves are greyed out.
    add(QStringLiteral("&First\tHome"), SlideshowViewer::ID_FIRST, cur > 0);
    add(QStringLiteral("P&revious\tPgUp"), SlideshowViewer::ID_PREVIOUS, cur > 0);
    add(QStringLiteral("Ne&xt\tPgDn"), SlideshowViewer::ID_NEXT, cur < last);
    add(QStringLiteral("&Last\tEnd"), SlideshowViewer::ID_LAST, cur < last);
    menu->addSeparator();
    const bool zoom = !textSlide && canZoom();
    add(QStringLiteral("Zoom In\t+"), SlideshowViewer::ID_ZOOM_IN, zoom);
    add(QStringLiteral("Zoom Out\t-"), SlideshowViewer::ID_ZOOM_OUT, zoom);
    add(QStringLiteral("Zoom To Fit\t*"), SlideshowViewer::ID_ZOOM_FIT, zoom);
    add(QStringLiteral("Zoom To 100%\tIns"), SlideshowViewer::ID_ZOOM_100, zoom);
    menu->addSeparator();
    if (viewer->isFilesMode())
        add(QString::fromStdWString(Utils::StringTable::load(IDS_DELETE_FILE)), SlideshowViewer::ID_DELETE_FILE,
            !textSlide);
    else
        add(QStringLiteral("&Delete Image\tAlt+Del"), SlideshowViewer::ID_DELETE_IMAGE, !textSlide);
    return menu;
}

} // namespace Slideshow
