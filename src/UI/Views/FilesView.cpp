#include "UI/Views/FilesView.h"

#include "Utils/FileUtils.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QResizeEvent>

namespace fs = std::filesystem;

FilesView::FilesView() : location(new Utils::UI::CLocationCtrl(this)), panel(new FolderImagesPanel(this))
{
    setObjectName(QStringLiteral("FilesView"));
    location->setNotifyOnEnter(true);
    setFocusProxy(panel);
    connect(location, &Utils::UI::CLocationCtrl::locationEntered, this, &FilesView::onLocationEntered);
    connect(panel, &FolderImagesPanel::openFileRequested, this, [this](int index) {
        if (viewObserver)
            viewObserver->openFiles(this, panel->getFiles(), index);
    });
}

FilesView::~FilesView()
{
    if (viewObserver)
        viewObserver->viewDestroyed(this);
}

void FilesView::showFolder(const fs::path& newFolder, bool listable)
{
    folder = newFolder;
    QIcon icon;
    if (!folder.empty()) {
        static QFileIconProvider provider;
        icon = provider.icon(QFileInfo(QString::fromStdString(folder.string())));
        if (icon.isNull())
            icon = QIcon::fromTheme(QStringLiteral("folder"));
    }
    // The path whole: no cut.
    location->setLocation(folder.empty() ? tstring() : Utils::pathToText(folder), icon);
    panel->setFolder(listable ? folder : fs::path());
}

void FilesView::onLocationEntered()
{
    const tstring typed = location->getLocation();
    const bool shown = viewObserver && !typed.empty()
                       && viewObserver->folderRequested(this, Utils::pathFromText(typed));
    if (shown)
        panel->setFocus(Qt::OtherFocusReason);
    else
        location->setFocus(Qt::OtherFocusReason);
}

void FilesView::focusPanel()
{
    panel->setFocus(Qt::OtherFocusReason);
}

void FilesView::prepareClose()
{
    panel->cancelInplaceEdit();
}

void FilesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = location->layout(0);
    panel->setGeometry(0, top, width(), std::max(0, height() - top));
}
