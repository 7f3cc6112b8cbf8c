/*
 * Reads PDFs back by running the poppler command-line tools and parsing what they print or write.
 * Page count, page size and words come from text output, pictures from a PNG in a temporary
 * folder. A tool that fails raises an exception, so a test cannot take it for an empty document.
 */
#include "Helpers/PdfTools.h"

#include "Support/TempDir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <stdexcept>

namespace Testing::Pdf {

namespace {

QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started, so a tool that isn't
    // installed ends here too, as does one that runs longer than a minute.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

bool available()
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {QStringLiteral("-v")});
    // The exit code is left out on purpose of the question: running and ending normally is enough
    // to show that the tool is there.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit;
}

Info info(const std::filesystem::path& pdf)
{
    const QString output = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {text(pdf)}));
    Info result;
    // MultilineOption lets ^ match at the start of each line, since the entry is in the middle of
    // the output. Without a match the count stays 0.
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                           .match(output);
    if (pages.hasMatch())
        result.pages = pages.captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption)
                          .match(output);
    if (size.hasMatch())
        result.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return result;
}

std::vector<Word> words(const std::filesystem::path& pdf)
{
    const QByteArray html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), text(pdf), QStringLiteral("-")});
    std::vector<Word> result;
    QXmlStreamReader xml(html);
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            // Words carry no page number of their own, so they get the count of page elements
            // opened so far, starting at 1.
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            // The attributes must be taken before readElementText below, which moves the reader on
            // to the end of the word element.
            const auto attributes = xml.attributes();
            const double xMin = attributes.value(QLatin1String("xMin")).toDouble();
            const double yMin = attributes.value(QLatin1String("yMin")).toDouble();
            const double xMax = attributes.value(QLatin1String("xMax")).toDouble();
            const double yMax = attributes.value(QLatin1String("yMax")).toDouble();
            result.push_back({page, xml.readElementText(), QRectF(QPointF(xMin, yMin), QPointF(xMax, yMax))});
        }
    }
    return result;
}

std::vector<QString> wordTexts(const std::filesystem::path& pdf)
{
    std::vector<QString> result;
    for (const Word& word : words(pdf))
        result.push_back(word.text);
    return result;
}

QImage render(const std::filesystem::path& pdf, int page, int dpi)
{
    TempDir folder;
    const std::filesystem::path base = folder / "page";
    // First and last page are the same, so one page is rendered. With -singlefile the tool adds
    // only ".png" to the base name and no page number.
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), text(pdf), text(base)});
    QImage image(text(base) + QStringLiteral(".png"));
    if (image.isNull())
        throw std::runtime_error("pdftoppm made no image");
    // darkPixels reads scan lines as QRgb values, which needs this 32-bit format. The picture is
    // in memory by now, so the folder may go.
    return image.convertToFormat(QImage::Format_RGB32);
}

QRect darkPixels(const QImage& image, const QRect& area, int threshold)
{
    // A null rectangle joined with a pixel gives that pixel, so the box starts at the first dark
    // one and grows from there.
    QRect box;
    // Clipping keeps the scan-line access inside the picture. An area wholly outside leaves an
    // empty rectangle, and the loops don't run.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) < threshold && qGreen(p) < threshold && qBlue(p) < threshold)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace Testing::Pdf
