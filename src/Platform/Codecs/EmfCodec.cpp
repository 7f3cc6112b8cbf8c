/*
 * Plays the drawing records of an enhanced metafile through a QPainter onto a white image.
 * readHeader() turns the header's frame into a pixel size, which is all readInfo() needs; decode()
 * goes on to a Player, whose play() cuts the data into records and hands them to record(). State
 * records change the mapping, pen, brush or font, and apply() passes the mapping, pen and brush to
 * the painter; drawing records build paths that strokeOrAdd() paints or, in a path bracket,
 * collects. Records must run in file order, as a figure uses the state left by those before it.
 */
#include "Platform/Codecs/EmfCodec.h"

#include "Platform/Codecs/ByteReader.h"
#include "Platform/Codecs/QtImageBridge.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <map>
#include <variant>
#include <vector>

namespace Codecs::EmfCodec {

namespace {

// The bytes 20 45 4D 46, " EMF", read as a little-endian number.
constexpr uint32_t EMF_SIGNATURE = 0x464D4520;
// A record takes at least 8 bytes, so only data above 40 million bytes can reach this limit;
// play() then fails.
constexpr size_t MAX_RECORDS = 5000000;

struct Header {
    // Left and top need not be 0: the player shifts the drawing by them so that the frame's corner
    // lands on the image's first pixel.
    QRect frameDevice; // the picture frame in reference-device pixels
    double scaleX = 1; // output pixels per device pixel
    double scaleY = 1;
    int width = 0;
    int height = 0;
};

// Has no bounds check: the caller must know that four bytes are there.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Finds the picture's rectangle in device pixels: from the frame in millimetres when the frame and
// both device sizes are positive, otherwise from the bounds, which are in pixels already.
Result readHeader(const uint8_t* data, size_t size, Header& h)
{
    // The size comes first in the test, so the reads at 0 and 40 stay inside the data. 88 bytes is
    // the length of the basic header.
    if (size < 88 || le32(data) != 1 || le32(data + 40) != EMF_SIGNATURE)
        return Result::failure("EMF: not an enhanced metafile");
    uint32_t headerSize = le32(data + 4);
    if (headerSize < 88 || headerSize > size)
        return Result::failure("EMF: the header is damaged");
    ByteReader r(data, size);
    r.seek(8);
    // Separate declarators are evaluated in order, so the fields are taken as they lie in the
    // file; as arguments of one call their order would be open.
    int bl = r.i32le(), bt = r.i32le(), br = r.i32le(), bb = r.i32le();
    int fl = r.i32le(), ft = r.i32le(), fr = r.i32le(), fb = r.i32le();
    // Past the signature and counts, to the device's size in pixels and then in millimetres.
    r.seek(72);
    int devCx = r.i32le(), devCy = r.i32le(), mmCx = r.i32le(), mmCy = r.i32le();
    // Positions beyond this are damage, and keep every later sum in range.
    constexpr double MAX_POSITION = 1 << 30;
    const auto isPosition = [&](double v) { return std::isfinite(v) && std::fabs(v) <= MAX_POSITION; };
    const char* const tooLarge = "EMF: the metafile has no size or is too large";
    // The frame's extents are taken in 64 bits: a damaged header may hold
    // INT_MIN and INT_MAX.
    const int64_t frameWidth = int64_t(fr) - fl, frameHeight = int64_t(fb) - ft;
    QRect frame;
    if (devCx > 0 && devCy > 0 && mmCx > 0 && mmCy > 0 && frameWidth > 0 && frameHeight > 0) {
        // The frame is in hundredths of a millimetre.
        double px = double(devCx) / (double(mmCx) * 100.0);
        // A device of 1920 pixels over 480 mm has 1920 / 48000 = 0.04 pixels per frame unit, so a
        // frame 10000 units wide (100 mm) becomes 400 pixels.
        double py = double(devCy) / (double(mmCy) * 100.0);
        const double left = std::round(fl * px), top = std::round(ft * py);
        const double width = std::round(double(frameWidth) * px), height = std::round(double(frameHeight) * py);
        // Tested while still doubles: converting a double that does not fit an integer is
        // undefined.
        if (!isPosition(left) || !isPosition(top) || !isPosition(width) || !isPosition(height) ||
            !isSizeAllowed(int64_t(width), int64_t(height)))
            return Result::failure(tooLarge);
        frame = QRect(int(left), int(top), int(width), int(height));
    } else {
        // The bounds include their last pixel, hence the 1: left 0 and right 99 make 100 pixels.
        // In 32 bits a damaged header could overflow this sum.
        const int64_t width = int64_t(br) - bl + 1, height = int64_t(bb) - bt + 1;
        if (!isPosition(bl) || !isPosition(bt) || !isSizeAllowed(width, height))
            return Result::failure(tooLarge);
        frame = QRect(bl, bt, int(width), int(height));
    }
    if (frame.width() <= 0 || frame.height() <= 0 || !isSizeAllowed(frame.width(), frame.height()))
        return Result::failure(tooLarge);
    h.frameDevice = frame;
    h.width = frame.width();
    h.height = frame.height();
    return Result::success();
}

struct Pen {
    QColor color;
    // 0 to 4 pick a line style in apply(), 5 draws no line, and other values stay solid.
    int style = 0;
    // In logical units, so it grows and shrinks with the mapping once it is above 1.
    double width = 0;
};
struct Brush {
    QColor color;
    // Set for a hollow brush: figures are not filled, and a blit without a source paints nothing.
    bool null = false;
};
using Object = std::variant<Pen, Brush, QFont>;

// What a save record stores and a restore brings back as a whole. The object table and the path
// being collected belong to the player instead, so a restore leaves them as they are.
struct State {
    int mapMode = 1;
    QPointF windowOrg{0, 0};
    QSizeF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QSizeF viewportExt{1, 1};
    QTransform world;
    Pen pen{QColor(Qt::black), 0, 0};
    Brush brush{QColor(Qt::white), false};
    QFont font;
    // Kept beside the font because it is in logical units and may be negative; text() turns it
    // into pixels when it draws.
    double fontHeight = 12;
    // In tenths of a degree, counter-clockwise.
    int fontEscapement = 0;
    QColor textColor{Qt::black};
    QColor bkColor{Qt::white};
    bool bkOpaque = true;
    int textAlign = 0;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    // In logical units. Line, curve and move records leave it at their last point, where the next
    // continuing record starts.
    QPointF current{0, 0};
    QRectF clip;
    bool hasClip = false;
};

// Interprets the records one after another. It holds references to the image and the header, which
// must outlive it, and keeps a painter open on the image for as long as it exists.
class Player {
public:
    Player(QImage& image, const Header& header) : _image(image), _header(header), _painter(&image)
    {
        _painter.setRenderHint(QPainter::Antialiasing);
        _painter.setRenderHint(QPainter::TextAntialiasing);
        // The last step of the full transform: with a frame starting at 50, device position 50
        // becomes image position 0.
        _base = QTransform::fromTranslate(-header.frameDevice.left(), -header.frameDevice.top());
        apply();
    }

    // False when a record is damaged (playing stops there).
    bool play(const uint8_t* data, size_t size, const ProgressFn& progress, bool& cancelled)
    {
        size_t pos = 0;
        size_t count = 0;
        // Type and length need 8 bytes. Data that ends without an EOF record still counts as
        // played, and a shorter tail is ignored.
        while (pos + 8 <= size) {
            uint32_t type = le32(data + pos);
            uint32_t length = le32(data + pos + 4);
            // The length includes its own 8 bytes; a 0 here would keep the loop on the same record
            // for ever. Comparing with size - pos avoids a sum that could wrap.
            if (length < 8 || length % 4 != 0 || length > size - pos)
                return false;
            if (type == 14) // EOF
                return true;
            // The reader covers this record alone, so a wrong count inside it yields zeros instead
            // of running into the next record.
            ByteReader r(data + pos, length);
            r.seek(8);
            record(type, r, data + pos, length);
            // Advances by the stated length, not by what was read, which keeps unknown and partly
            // read records in step.
            pos += length;
            if (++count > MAX_RECORDS)
                return false;
            // Asks once every 1024 records. A cancelled run also returns true, so the caller has
            // to look at `cancelled` before the result.
            if ((count & 1023) == 0 && progress && !progress(int(pos * 100 / size))) {
                cancelled = true;
                return true;
            }
        }
        return true;
    }

private:
    // The step from logical units to device pixels for the current mapping mode. Mode 1 and
    // unknown modes keep a scale of 1, but the two origins still apply.
    QTransform pageTransform() const
    {
        double sx = 1, sy = 1;
        const double pxPerMmX = double(_header.frameDevice.width()) > 0 ? _devPerMmX : 1;
        const double pxPerMmY = _devPerMmY;
        switch (_s.mapMode) {
        // The metric and inch modes count y upwards while the image counts it downwards, hence the
        // negative sy.
        case 2: sx = pxPerMmX * 0.1; sy = -pxPerMmY * 0.1; break;   // LOMETRIC
        case 3: sx = pxPerMmX * 0.01; sy = -pxPerMmY * 0.01; break; // HIMETRIC
        // This and the next two modes use 0.01 inch, 0.001 inch and 1/1440 inch, turned into
        // millimetres: 0.01 * 25.4 = 0.254.
        case 4: sx = pxPerMmX * 0.254; sy = -pxPerMmY * 0.254; break;
        case 5: sx = pxPerMmX * 0.0254; sy = -pxPerMmY * 0.0254; break;
        case 6: sx = pxPerMmX * 25.4 / 1440; sy = -pxPerMmY * 25.4 / 1440; break;
        case 7:
        case 8:
            // A window extent of 0 would divide by zero; the scale then stays 1.
            if (_s.windowExt.width() != 0 && _s.windowExt.height() != 0) {
                sx = _s.viewportExt.width() / _s.windowExt.width();
                sy = _s.viewportExt.height() / _s.windowExt.height();
                if (_s.mapMode == 7) { // isotropic: the smaller scale for both
                    // The signs survive, so a flipped axis stays flipped: 2 and -3 become 2 and
                    // -2.
                    double m = std::min(std::abs(sx), std::abs(sy));
                    sx = sx < 0 ? -m : m;
                    sy = sy < 0 ? -m : m;
                }
            }
            break;
        default:
            break;
        }
        QTransform t;
        // Qt applies the last of these calls to a point first. With window origin 100, scale 0.5
        // and viewport origin 10, x = 300 becomes (300 - 100) * 0.5 + 10 = 110.
        t.translate(_s.viewportOrg.x(), _s.viewportOrg.y());
        t.scale(sx, sy);
        t.translate(-_s.windowOrg.x(), -_s.windowOrg.y());
        return t;
    }

    // Must follow a change of the mapping, pen or brush, or the next figure is drawn with the old
    // ones.
    void apply()
    {
        // In Qt's products the left factor acts first: world, then page, then the shift to the
        // frame's corner.
        _full = _s.world * pageTransform() * _base;
        _painter.setTransform(_full);
        QPen pen;
        if (_s.pen.style == 5) {
            pen = QPen(Qt::NoPen);
        } else {
            pen = QPen(_s.pen.color);
            pen.setWidthF(_s.pen.width);
            // A cosmetic pen keeps its width in pixels, so a thin line does not fade away when the
            // mapping shrinks the drawing.
            pen.setCosmetic(_s.pen.width <= 1);
            static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                  Qt::DashDotDotLine};
            if (_s.pen.style >= 0 && _s.pen.style <= 4)
                pen.setStyle(styles[_s.pen.style]);
        }
        _painter.setPen(pen);
        _painter.setBrush(_s.brush.null ? QBrush(Qt::NoBrush) : QBrush(_s.brush.color));
        if (_s.hasClip)
            _painter.setClipRect(_s.clip);
        else
            _painter.setClipping(false);
    }

    // Red is in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
    static QColor colorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

    static QRectF rect(ByteReader& r)
    {
        // The corners may be stored in either order, so the callers normalize the rectangle before
        // using it.
        double l = r.i32le(), t = r.i32le(), ri = r.i32le(), b = r.i32le();
        return QRectF(QPointF(l, t), QPointF(ri, b));
    }

    // Reads `count` points (16 or 32-bit) with a cap on what the record holds.
    static bool points(ByteReader& r, uint32_t count, bool small, QPolygonF& out)
    {
        size_t each = small ? 4 : 8;
        // Dividing avoids the overflow that count * each could have, and the test comes before
        // memory is reserved: 20 bytes left allow 5 small points or 2 large ones.
        if (count > r.remaining() / each)
            return false;
        out.reserve(int(count));
        for (uint32_t i = 0; i < count; ++i) {
            if (small) {
                // The cast brings back the sign: 0xFFFF is -1, not 65535.
                double x = int16_t(r.u16le());
                double y = int16_t(r.u16le());
                out << QPointF(x, y);
            } else {
                double x = r.i32le();
                double y = r.i32le();
                out << QPointF(x, y);
            }
        }
        return true;
    }

    // Types 85 to 89 are the 16-bit forms of 2 to 6. points() has already widened their
    // coordinates, so both forms share a case.
    void drawPoly(uint32_t type, const QPolygonF& poly)
    {
        switch (type) {
        case 2: case 85: { // POLYBEZIER
            if (poly.size() < 1)
                return;
            QPainterPath path(poly[0]);
            // The first point is the start and each curve takes three more: 7 points give two
            // curves. Points left over at the end are dropped.
            for (int i = 1; i + 2 < poly.size(); i += 3)
                path.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
            strokeOrAdd(path, false);
            break;
        }
        case 3: case 86: { // POLYGON
            QPainterPath path;
            path.addPolygon(poly);
            path.closeSubpath();
            path.setFillRule(_s.fillRule);
            strokeOrAdd(path, true);
            break;
        }
        case 4: case 87: { // POLYLINE
            QPainterPath path;
            path.addPolygon(poly);
            strokeOrAdd(path, false);
            break;
        }
        case 5: case 88: { // POLYBEZIERTO
            QPainterPath path(_s.current);
            // The curve starts at the current position, so the first point belongs to the first
            // curve already: 6 points give two curves.
            for (int i = 0; i + 2 < poly.size(); i += 3)
                path.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
            if (!poly.isEmpty())
                _s.current = poly.back();
            strokeOrAdd(path, false, true);
            break;
        }
        case 6: case 89: { // POLYLINETO
            QPainterPath path(_s.current);
            for (const QPointF& p : poly)
                path.lineTo(p);
            if (!poly.isEmpty())
                _s.current = poly.back();
            strokeOrAdd(path, false, true);
            break;
        }
        }
    }

    // Inside a path bracket figures are collected; outside they are drawn.
    void strokeOrAdd(const QPainterPath& shape, bool fill, bool continues = false)
    {
        if (_inPath) {
            // connectPath() carries on the open figure, so a later close joins it to its real
            // start; addPath() would begin a separate one.
            if (continues && _path.elementCount() > 0)
                _path.connectPath(shape);
            else
                _path.addPath(shape);
            return;
        }
        // drawPath() would also fill an open line with the current brush, so unfilled shapes go
        // through strokePath().
        if (fill)
            _painter.drawPath(shape);
        else
            _painter.strokePath(shape, _painter.pen());
    }

    void text(ByteReader& r, const uint8_t* rec, size_t length)
    {
        // Fonts need the GUI application's font database.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // Skips type and length, the bounds, the graphics mode and two scales: 8 + 16 + 12 bytes.
        r.seek(36);
        double x = r.i32le(), y = r.i32le();
        uint32_t chars = r.u32le();
        uint32_t offString = r.u32le();
        uint32_t options = r.u32le();
        // The offset is tested before it is subtracted, so the difference cannot wrap. A character
        // takes two bytes: a record of 100 bytes with its string at 76 holds at most 12.
        if (r.failed() || offString > length || chars > (length - offString) / 2)
            return;
        std::u16string s(chars, u'\0');
        for (uint32_t i = 0; i < chars; ++i)
            s[i] = char16_t(rec[offString + 2 * i] | (rec[offString + 2 * i + 1] << 8));
        QString str = QString::fromStdU16String(s);
        // With alignment bit 1 the text starts at the current position, and the point in the
        // record is ignored.
        QPointF ref = (_s.textAlign & 1) ? _s.current : QPointF(x, y);
        // Text is never mirrored by the mapping: draw it in device space.
        QPointF dev = _full.map(ref);
        double sy = std::hypot(_full.m12(), _full.m22());
        QFont font = _s.font;
        // The painter's transform is reset below, so the height is scaled by hand: 20 units at 0.5
        // give 10 pixels. Qt refuses a pixel size of 0, hence the minimum of 1.
        font.setPixelSize(std::max(1, int(std::lround(std::abs(_s.fontHeight) * sy))));
        _painter.save();
        _painter.resetTransform();
        _painter.setFont(font);
        _painter.setPen(_s.textColor);
        QFontMetricsF fm(font);
        double w = fm.horizontalAdvance(str);
        // Centre (6) contains the bit for right (2), so it has to be tested first; the same goes
        // for baseline (24) and bottom (8) below.
        double dx = (_s.textAlign & 6) == 6 ? -w / 2 : (_s.textAlign & 2) ? -w : 0;
        // Qt draws from the baseline. Text aligned by its top therefore moves down by the ascent,
        // and by its bottom up by the descent.
        double dy = (_s.textAlign & 24) == 24 ? 0 : (_s.textAlign & 8) ? -fm.descent() : fm.ascent();
        _painter.translate(dev);
        // Qt's positive angles turn clockwise on the screen, so the sign changes: 900 becomes -90
        // degrees.
        if (_s.fontEscapement)
            _painter.rotate(-_s.fontEscapement / 10.0);
        if (_s.bkOpaque && (options & 2)) // ETO_OPAQUE
            _painter.fillRect(QRectF(dx, dy - fm.ascent(), w, fm.height()), _s.bkColor);
        _painter.drawText(QPointF(dx, dy), str);
        _painter.restore();
        if (_s.textAlign & 1)
            _s.current = ref;
    }

    // A device-independent bitmap of a record, made into a BMP file for Qt.
    static QImage dib(const uint8_t* rec, size_t length, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                      uint32_t cbBits)
    {
        // Ranges are tested by subtraction because offset plus size could wrap in 32 bits. A
        // header below 40 bytes is refused; the empty image tells blit() to draw nothing.
        if (cbBmi < 40 || offBmi > length || cbBmi > length - offBmi || offBits > length ||
            cbBits > length - offBits)
            return {};
        // The record lacks the 14-byte file header that a BMP file starts with, so room is made
        // for it.
        std::vector<uint8_t> file(14 + size_t(cbBmi) + cbBits);
        uint32_t total = uint32_t(file.size());
        // The pixels follow the header and colour table directly: a 40-byte header without a table
        // puts them at 54.
        uint32_t dataOffset = 14 + cbBmi;
        file[0] = 'B';
        file[1] = 'M';
        for (int i = 0; i < 4; ++i) {
            // Little-endian fields: the file size at byte 2 and the pixel offset at byte 10. The
            // reserved bytes between them stay 0 from the vector.
            file[2 + i] = uint8_t(total >> (8 * i));
            file[10 + i] = uint8_t(dataOffset >> (8 * i));
        }
        std::memcpy(file.data() + 14, rec + offBmi, cbBmi);
        std::memcpy(file.data() + 14 + cbBmi, rec + offBits, cbBits);
        QImage image;
        image.loadFromData(file.data(), int(file.size()), "BMP");
        return image;
    }

    void arc(uint32_t type, ByteReader& r)
    {
        QRectF box = rect(r).normalized();
        double sx = r.i32le(), sy = r.i32le(), ex = r.i32le(), ey = r.i32le();
        // An empty box has no ellipse to take angles from.
        if (box.isEmpty())
            return;
        QPointF c = box.center();
        // Angles in Qt's sense (counter-clockwise, y up on the screen).
        double a1 = std::atan2(-(sy - c.y()) * box.width(), (sx - c.x()) * box.height()) * 180 / M_PI;
        // Weighting by the box's sides turns the ellipse into a circle, as Qt's arc angles expect.
        // In a box 200 wide and 100 high, a point 100 right of and 50 above the centre gives
        // atan2(10000, 10000) = 45 degrees.
        double a2 = std::atan2(-(ey - c.y()) * box.width(), (ex - c.x()) * box.height()) * 180 / M_PI;
        double sweep = a2 - a1;
        if (sweep >= 0) // GDI draws counter-clockwise on screen by default
            sweep -= 360;
        QPainterPath path;
        if (type == 47) { // PIE
            path.moveTo(c);
            path.arcTo(box, a1, sweep);
            path.closeSubpath();
        } else {
            path.arcMoveTo(box, a1);
            path.arcTo(box, a1, sweep);
            if (type == 46) // CHORD
                path.closeSubpath();
        }
        // A plain arc (45) is an open line; chord and pie are closed above and filled.
        strokeOrAdd(path, type != 45);
    }

    void blit(uint32_t type, ByteReader& r, const uint8_t* rec, size_t length)
    {
        // Past type, length and bounds, to the first field that matters for drawing.
        r.seek(24);
        if (type == 81 || type == 80) { // STRETCHDIBITS, SETDIBITSTODEVICE
            double xd = r.i32le(), yd = r.i32le();
            double xs = r.i32le(), ys = r.i32le(), cxs = r.i32le(), cys = r.i32le();
            uint32_t offBmi = r.u32le(), cbBmi = r.u32le(), offBits = r.u32le(), cbBits = r.u32le();
            r.u32le(); // usage
            // SETDIBITSTODEVICE stores no target size: the picture is drawn as large as its source
            // rectangle.
            double cxd = cxs, cyd = cys;
            if (type == 81) {
                r.u32le(); // raster operation
                cxd = r.i32le();
                cyd = r.i32le();
            }
            QImage img = dib(rec, length, offBmi, cbBmi, offBits, cbBits);
            if (!img.isNull())
                _painter.drawImage(QRectF(xd, yd, cxd, cyd), img, QRectF(xs, ys, cxs, cys));
            return;
        }
        // BITBLT, STRETCHBLT
        double xd = r.i32le(), yd = r.i32le(), cxd = r.i32le(), cyd = r.i32le();
        // Read only to move past it; a source image is drawn as a plain copy.
        r.u32le(); // raster operation
        double xs = r.i32le(), ys = r.i32le();
        r.skip(24 + 4 + 4); // source transform, background colour, usage
        uint32_t offBmi = r.u32le(), cbBmi = r.u32le(), offBits = r.u32le(), cbBits = r.u32le();
        // BITBLT has no source size of its own and takes the target's; STRETCHBLT replaces it
        // below.
        double cxs = cxd, cys = cyd;
        if (type == 77) {
            cxs = r.i32le();
            cys = r.i32le();
        }
        if (cbBmi == 0) { // no source: a fill with the brush
            if (!_s.brush.null)
                _painter.fillRect(QRectF(xd, yd, cxd, cyd), _s.brush.color);
            return;
        }
        QImage img = dib(rec, length, offBmi, cbBmi, offBits, cbBits);
        if (!img.isNull())
            _painter.drawImage(QRectF(xd, yd, cxd, cyd), img, QRectF(xs, ys, cxs, cys));
    }

    void selectStock(uint32_t index)
    {
        // The top bit only marks a stock object; the rest is its number. Numbers not handled here
        // leave the state as it is.
        switch (index & 0x7FFFFFFF) {
        case 0: _s.brush = {QColor(Qt::white), false}; break;
        case 1: _s.brush = {QColor(192, 192, 192), false}; break;
        case 2: _s.brush = {QColor(128, 128, 128), false}; break;
        case 3: _s.brush = {QColor(64, 64, 64), false}; break;
        case 4: _s.brush = {QColor(Qt::black), false}; break;
        case 5: _s.brush = {QColor(), true}; break;
        case 6: _s.pen = {QColor(Qt::white), 0, 0}; break;
        case 7: _s.pen = {QColor(Qt::black), 0, 0}; break;
        case 8: _s.pen = {QColor(), 5, 0}; break;
        default:
            // These stock fonts all become Qt's default font at a height of 16 units.
            if ((index & 0x7FFFFFFF) >= 10 && (index & 0x7FFFFFFF) <= 17) {
                _s.font = QFont();
                _s.fontHeight = 16;
                _s.fontEscapement = 0;
            }
            break;
        }
    }

    // Carries out one record. The reader stands just behind type and length; `rec` and `length`
    // serve the records whose contents lie at offsets from the record's start. Unknown types are
    // skipped.
    void record(uint32_t type, ByteReader& r, const uint8_t* rec, size_t length)
    {
        switch (type) {
        case 1: { // HEADER: the reference device's pixels per millimetre
            r.seek(72);
            double devCx = r.i32le(), devCy = r.i32le(), mmCx = r.i32le(), mmCy = r.i32le();
            // Without usable millimetres the default of 96 pixels per inch stays in force.
            if (mmCx > 0 && mmCy > 0) {
                _devPerMmX = devCx / mmCx;
                _devPerMmY = devCy / mmCy;
            }
            apply();
            break;
        }
        case 2: case 3: case 4: case 5: case 6:
        case 85: case 86: case 87: case 88: case 89: {
            r.skip(16);
            uint32_t n = r.u32le();
            QPolygonF poly;
            // A count larger than the record can hold drops this figure, and playing goes on.
            if (points(r, n, type >= 85, poly))
                drawPoly(type, poly);
            break;
        }
        case 7: case 8: case 90: case 91: { // POLYPOLYLINE, POLYPOLYGON
            r.skip(16);
            uint32_t polys = r.u32le();
            uint32_t total = r.u32le();
            // Tested before the vector is sized, as a damaged count could ask for gigabytes.
            if (polys > r.remaining() / 4)
                break;
            std::vector<uint32_t> counts(polys);
            for (auto& c : counts)
                c = r.u32le();
            QPolygonF all;
            if (!points(r, total, type >= 90, all))
                break;
            QPainterPath path;
            path.setFillRule(_s.fillRule);
            int at = 0;
            for (uint32_t c : counts) {
                // `at` never passes the number of points, so the difference is not negative.
                // Counts of 3 and 4 with 5 points draw the first figure and stop at the second.
                if (c > uint32_t(all.size() - at))
                    break;
                path.addPolygon(all.mid(at, int(c)));
                if (type == 8 || type == 91)
                    path.closeSubpath();
                at += int(c);
            }
            strokeOrAdd(path, type == 8 || type == 91);
            break;
        }
        case 9: { double cx = r.i32le(), cy = r.i32le(); _s.windowExt = QSizeF(cx, cy); apply(); break; }
        case 10: { double x = r.i32le(), y = r.i32le(); _s.windowOrg = QPointF(x, y); apply(); break; }
        case 11: { double cx = r.i32le(), cy = r.i32le(); _s.viewportExt = QSizeF(cx, cy); apply(); break; }
        case 12: { double x = r.i32le(), y = r.i32le(); _s.viewportOrg = QPointF(x, y); apply(); break; }
        case 17: _s.mapMode = int(r.u32le()); apply(); break;
        case 18: _s.bkOpaque = r.u32le() == 2; break;
        case 19: _s.fillRule = r.u32le() == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case 22: _s.textAlign = int(r.u32le()); break;
        case 24: _s.textColor = colorRef(r.u32le()); break;
        case 25: _s.bkColor = colorRef(r.u32le()); break;
        // Inside a path bracket a move also starts a new figure in the collected path.
        case 27: { double x = r.i32le(), y = r.i32le(); _s.current = QPointF(x, y); if (_inPath) _path.moveTo(_s.current); break; }
        case 30: { // INTERSECTCLIPRECT, kept in device space
            QRectF clip = _full.mapRect(rect(r).normalized());
            _s.clip = _s.hasClip ? _s.clip.intersected(clip) : clip;
            _s.hasClip = true;
            apply();
            break;
        }
        case 33: _saved.push_back(_s); break;
        case 34: {
            int32_t rel = r.i32le();
            // -1 names the newest saved state and -2 the one before it, discarding the newest. The
            // value is negated in 64 bits because INT_MIN has no positive 32-bit counterpart.
            size_t n = rel < 0 ? size_t(-int64_t(rel)) : 1;
            // A request for more states than were saved is ignored.
            if (n <= _saved.size()) {
                _s = _saved[_saved.size() - n];
                _saved.resize(_saved.size() - n);
                apply();
            }
            break;
        }
        case 35: case 36: {
            float f[6];
            for (float& v : f) {
                uint32_t bits = r.u32le();
                std::memcpy(&v, &bits, 4);
            }
            QTransform t(f[0], f[1], f[2], f[3], f[4], f[5]);
            // Type 35 sets the transform outright, which equals mode 4. Mode 2 puts the new
            // transform before the present one and mode 3 after it; mode 1 resets to identity.
            uint32_t mode = type == 35 ? 4 : r.u32le();
            if (mode == 1)
                _s.world = QTransform();
            else if (mode == 2)
                _s.world = t * _s.world;
            else if (mode == 3)
                _s.world = _s.world * t;
            else if (mode == 4)
                _s.world = t;
            apply();
            break;
        }
        case 37: { // SELECTOBJECT
            // Selecting copies the object into the state, so deleting or replacing it later does
            // not change what is in use. An unknown number changes nothing.
            uint32_t ih = r.u32le();
            if (ih & 0x80000000) {
                selectStock(ih);
            } else if (auto it = _objects.find(ih); it != _objects.end()) {
                if (auto* p = std::get_if<Pen>(&it->second))
                    _s.pen = *p;
                else if (auto* b = std::get_if<Brush>(&it->second))
                    _s.brush = *b;
                else if (auto* f = std::get_if<QFont>(&it->second)) {
                    _s.font = *f;
                    // Both tables were filled under the same number when the font was created.
                    _s.fontHeight = _fontHeights[ih];
                    _s.fontEscapement = _fontEscapements[ih];
                }
            }
            apply();
            break;
        }
        case 38: { // CREATEPEN
            uint32_t ih = r.u32le();
            uint32_t style = r.u32le();
            double width = r.i32le();
            // The width is stored as a point, and its y is passed over.
            r.i32le();
            // The low four bits hold the line style; the bits above describe caps and joins and
            // are dropped.
            _objects[ih] = Pen{colorRef(r.u32le()), int(style & 0xF), width};
            break;
        }
        case 95: { // EXTCREATEPEN
            uint32_t ih = r.u32le();
            // Passes over the offsets and sizes of a pattern bitmap, which is not used.
            r.skip(16);
            uint32_t style = r.u32le();
            double width = r.u32le();
            r.u32le();
            _objects[ih] = Pen{colorRef(r.u32le()), int(style & 0xF), width};
            break;
        }
        case 39: { // CREATEBRUSHINDIRECT
            uint32_t ih = r.u32le();
            uint32_t style = r.u32le();
            // Style 1 is the hollow brush; other styles, hatches included, become a solid colour.
            _objects[ih] = Brush{colorRef(r.u32le()), style == 1};
            break;
        }
        // The height and escapement tables keep their entries; they are read only for a number
        // that names a font, and creating a font writes them anew.
        case 40: _objects.erase(r.u32le()); break;
        case 82: { // EXTCREATEFONTINDIRECTW
            uint32_t ih = r.u32le();
            int32_t height = r.i32le();
            r.i32le();
            int32_t escapement = r.i32le();
            r.i32le();
            int32_t weight = r.i32le();
            uint8_t italic = r.u8(), underline = r.u8(), strike = r.u8();
            r.skip(5);
            std::u16string face;
            // The name has at most 32 characters and ends earlier at a zero or at the end of the
            // record.
            for (int i = 0; i < 32; ++i) {
                char16_t c = char16_t(r.u16le());
                if (c == 0 || r.failed())
                    break;
                face.push_back(c);
            }
            QFont font(QString::fromStdU16String(face));
            font.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
            font.setItalic(italic != 0);
            font.setUnderline(underline != 0);
            font.setStrikeOut(strike != 0);
            _objects[ih] = font;
            // A height of 0 asks for a default, taken as 16. Negative heights are kept, as text()
            // uses the absolute value.
            _fontHeights[ih] = height == 0 ? 16 : height;
            _fontEscapements[ih] = escapement;
            break;
        }
        case 42: { QRectF b = rect(r); QPainterPath p; p.addEllipse(b.normalized()); strokeOrAdd(p, true); break; }
        case 43: { QRectF b = rect(r); QPainterPath p; p.addRect(b.normalized()); strokeOrAdd(p, true); break; }
        case 44: {
            QRectF b = rect(r);
            double cx = r.i32le(), cy = r.i32le();
            QPainterPath p;
            // The record gives the full width and height of the corner ellipse, while Qt wants its
            // radii.
            p.addRoundedRect(b.normalized(), cx / 2, cy / 2);
            strokeOrAdd(p, true);
            break;
        }
        case 45: case 46: case 47: arc(type, r); break;
        case 54: { // LINETO
            double x = r.i32le(), y = r.i32le();
            QPainterPath p(_s.current);
            p.lineTo(x, y);
            _s.current = QPointF(x, y);
            strokeOrAdd(p, false, true);
            break;
        }
        // Starts at the current position, so a line record right after it has a point to continue
        // from.
        case 59: _inPath = true; _path = QPainterPath(); _path.moveTo(_s.current); break;
        // Ends collecting but keeps the path for the fill and stroke records (62 to 64), each of
        // which empties it after painting.
        case 60: _inPath = false; break;
        case 61: _path.closeSubpath(); break;
        case 62: _path.setFillRule(_s.fillRule); _painter.fillPath(_path, _painter.brush()); _path = QPainterPath(); break;
        case 63: _path.setFillRule(_s.fillRule); _painter.drawPath(_path); _path = QPainterPath(); break;
        case 64: _painter.strokePath(_path, _painter.pen()); _path = QPainterPath(); break;
        case 68: _inPath = false; _path = QPainterPath(); break;
        case 84: text(r, rec, length); break;
        case 76: case 77: case 80: case 81: blit(type, r, rec, length); break;
        default:
            break;
        }
    }

    QImage& _image;
    const Header& _header;
    QPainter _painter;
    QTransform _base;
    // The transform last given to the painter, kept for text and clipping, which map points
    // themselves.
    QTransform _full;
    State _s;
    std::vector<State> _saved;
    std::map<uint32_t, Object> _objects;
    std::map<uint32_t, double> _fontHeights;
    std::map<uint32_t, int> _fontEscapements;
    QPainterPath _path;
    bool _inPath = false;
    double _devPerMmX = 96 / 25.4;
    double _devPerMmY = 96 / 25.4;
};

} // namespace

Result readInfo(const uint8_t* data, size_t size, ImageInfo& info)
{
    Header h;
    Result r = readHeader(data, size, h);
    if (!r.ok())
        return r;
    info.width = h.width;
    info.height = h.height;
    // Drawing records have no pixel depth; 24 matches the opaque colour image that decode()
    // paints.
    info.bitsPerPixel = 24;
    info.orientation = 1;
    return Result::success();
}

Result decode(const uint8_t* data, size_t size, const DecodeOptions& options, PixelBuffer& out)
{
    Header h;
    Result res = readHeader(data, size, h);
    if (!res.ok())
        return res;
    QImage image(h.width, h.height, QImage::Format_RGB32);
    if (image.isNull())
        return Result::noMemory("EMF: out of memory");
    // A new QImage holds undefined pixels, and the metafile need not paint its whole background.
    image.fill(Qt::white);
    bool cancelled = false;
    bool ok;
    {
        // The inner scope ends the player, and with it the painter, before the image is read
        // below.
        Player player(image, h);
        ok = player.play(data, size, options.progress, cancelled);
    }
    if (cancelled)
        return Result::cancelled();
    // What was painted before the damaged record is given up; `out` has not been touched yet.
    if (!ok)
        return Result::failure("EMF: a record of the metafile is damaged");
    if (!QtImageBridge::toPixelBuffer(image, out))
        return Result::noMemory("EMF: out of memory");
    return Result::success();
}

} // namespace Codecs::EmfCodec
