/*
 * Puts a text browser under a bar of three buttons and leaves the navigation to the browser: its
 * history signals enable Back and Forward, and a change of page renews the title. showPage checks
 * that the page exists, loads it, then brings the window forward. Contents is found relative to
 * the current page, so pages read from a folder lead to that folder's index.
 */
#include "UI/Utils/HelpWindow.h"

#include "UI/Utils/DialogHelpers.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <algorithm>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_TITLE = 11733;
constexpr uint32_t IDS_BACK = 11734;
constexpr uint32_t IDS_FORWARD = 11735;
constexpr uint32_t IDS_CONTENTS = 11736;

using ::Utils::UI::text;

QToolButton* button(QWidget* parent, uint32_t textId, QStyle::StandardPixmap icon, const char* name)
{
    auto* result = new QToolButton(parent);
    result->setText(text(textId));
    result->setIcon(parent->style()->standardIcon(icon));
    result->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    result->setAutoRaise(true);
    result->setObjectName(QLatin1String(name));
    return result;
}

// The index beside a page: the same folder or resource prefix.
QUrl indexBeside(const QUrl& page)
{
    // From "qrc:/help/12.html" this gives "qrc:/help/index.html"; only the last part of the path
    // is replaced.
    return page.resolved(QUrl(QStringLiteral("index.html")));
}

} // namespace

// Qt::Window keeps the window separate even with an owner, inside which it would otherwise be laid
// as a child. The owner still destroys it along with itself.
HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(text(IDS_TITLE));
    // Closing destroys the window and its history, so whoever keeps a pointer to it needs one that
    // notices.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    _back = button(this, IDS_BACK, QStyle::SP_ArrowBack, "helpBack");
    _forward = button(this, IDS_FORWARD, QStyle::SP_ArrowForward, "helpForward");
    _contents = button(this, IDS_CONTENTS, QStyle::SP_DirHomeIcon, "helpContents");
    bar->addWidget(_back);
    bar->addWidget(_forward);
    bar->addWidget(_contents);
    bar->addStretch(1);
    layout->addLayout(bar);
    _browser = new QTextBrowser(this);
    _browser->setObjectName(QStringLiteral("helpPage"));
    _browser->setOpenExternalLinks(true);
    layout->addWidget(_browser, 1);

    // Nothing is loaded yet and the signals below come only with navigation, so the first state is
    // set by hand.
    _back->setEnabled(false);
    _forward->setEnabled(false);
    connect(_back, &QToolButton::clicked, _browser, &QTextBrowser::backward);
    connect(_forward, &QToolButton::clicked, _browser, &QTextBrowser::forward);
    connect(_contents, &QToolButton::clicked, this, &HelpWindow::showContents);
    connect(_browser, &QTextBrowser::backwardAvailable, _back, &QToolButton::setEnabled);
    connect(_browser, &QTextBrowser::forwardAvailable, _forward, &QToolButton::setEnabled);
    connect(_browser, &QTextBrowser::sourceChanged, this, [this] {
        // The contents page carries the window's own name: said once.
        const QString title = _browser->documentTitle();
        const QString own = text(IDS_TITLE);
        // A page titled "Search" gives "Search - " and the window's name; an untitled page gives
        // the name alone.
        setWindowTitle(title.isEmpty() || title == own ? own : title + QStringLiteral(" - ") + own);
    });
    new QShortcut(QKeySequence::Back, _browser, [this] { _browser->backward(); });
    new QShortcut(QKeySequence::Forward, _browser, [this] { _browser->forward(); });
    new QShortcut(QKeySequence::Close, this, [this] { close(); });
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });

    const QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(1024, 768);
    // On 1920 x 1080 available this gives 640 x 720; on 900 x 800 the fractions win and give 600 x
    // 640.
    resize(std::min(640, available.width() * 2 / 3), std::min(720, available.height() * 4 / 5));
}

bool HelpWindow::showPage(const QUrl& page)
{
    // QFile knows a resource as ":/help/12.html", not by its "qrc" address. An address that is
    // neither a resource nor a local file gives an empty name and is refused.
    const QString file = page.scheme() == QStringLiteral("qrc") ? QLatin1Char(':') + page.path() : page.toLocalFile();
    if (file.isEmpty() || !QFile::exists(file))
        return false;
    // The page already shown is not loaded again.
    if (_browser->source() != page)
        _browser->setSource(page);
    show();
    raise();
    activateWindow();
    return true;
}

void HelpWindow::showContents()
{
    // Needs a source to resolve against; showPage sets one before it shows the window.
    _browser->setSource(indexBeside(_browser->source()));
}
