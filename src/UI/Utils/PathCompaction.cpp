#include "UI/Utils/PathCompaction.h"

#include <QFontMetrics>
#include <QStringList>

namespace Utils::UI::PathCompaction {

namespace {
const QString ELLIPSIS = QStringLiteral("...");

bool fits(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.horizontalAdvance(text) <= width;
}
} // namespace

QString compact(const QString& path, const QFontMetrics& metrics, int width)
{
    if (fits(path, metrics, width))
        return path;
    const QChar sep = QLatin1Char('/');
    const int nameStart = path.lastIndexOf(sep);
    if (nameStart < 0)
        return metrics.elidedText(path, Qt::ElideRight, width);
    const QString name = path.mid(nameStart);
    // The head keeps the root and the first folder ("/home/" of
    // "/home/ann/..."), the tail the file name and as many of the folders
    // before it as fit.
    const int headEnd = path.indexOf(sep, path.startsWith(sep) ? 1 : 0);
    const QString head = (headEnd > 0 && headEnd < nameStart) ? path.left(headEnd + 1) : QString();
    QString best;
    for (int cut = nameStart; cut > headEnd && cut > 0;) {
        const QString candidate = head + ELLIPSIS + path.mid(cut);
        if (!fits(candidate, metrics, width))
            break;
        best = candidate;
        cut = path.lastIndexOf(sep, cut - 1);
    }
    if (!best.isEmpty())
        return best;
    if (fits(ELLIPSIS + name, metrics, width))
        return ELLIPSIS + name;
    return metrics.elidedText(ELLIPSIS + name, Qt::ElideRight, width);
}

} // namespace Utils::UI::PathCompaction
