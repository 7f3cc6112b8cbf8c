#include "UI/FolderImagesPanes.h"

#include "UI/CMainFrame.h"
#include "UI/Views/CShellFolderTree.h"
#include "UI/Views/FolderImagesPanel.h"
#include "Utils/Folders.h"

#include <QDir>
#include <QItemSelectionModel>

#include <filesystem>
#include <system_error>

namespace UI {

void installFolderImagesPanes(CMainFrame& frame)
{
    auto* tree = new CShellFolderTree();
    auto* files = new FolderImagesPanel();
    frame.setPaneView(CMainFrame::FOLDERS, tree);
    frame.setPaneView(CMainFrame::FILES, files);
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, files,
                     [tree, files] { files->setFolder(tree->getSelectedPath()); });
    std::error_code ec;
    std::filesystem::path start = Utils::getPicturesFolder();
    if (start.empty() || !std::filesystem::is_directory(start, ec))
        start = std::filesystem::path(QDir::homePath().toStdString());
    if (!tree->selectPath(start))
        files->setFolder(start);
}

} // namespace UI
