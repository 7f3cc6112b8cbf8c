/*
 * Runs a WebAlbumCreator for one section, handing it the options sheet, the page opener and the
 * password prompt as callbacks.
 */
#include "UI/Publishing/WebAlbumCreatorService.h"

#include "UI/Publishing/CFTPPasswordDlg.h"
#include "UI/Publishing/CWebAlbumDlg.h"
#include "UI/Utils/OpenURL.h"
#include "Utils/FileUtils.h"
#include "WebAlbums/WebAlbumCreator.h"

#include <QApplication>
#include <QPointer>

namespace WebAlbums {

void WebAlbumCreatorService::createAlbum(int32_t sectionID, QWidget* parent)
{
    // Becomes null if the parent is destroyed during the creation, so the password prompt never
    // gets a dangling pointer.
    QPointer<QWidget> owner(parent);
    WebAlbumCreator creator(
        &CWebAlbumDlg::editInDialog,
        [](const std::filesystem::path& page) { return Utils::UI::openURL(Utils::pathToText(page)); },
        [owner](const tstring& server, const tstring& userName, tstring& password) {
            // Over the progress window, which is modal by then.
            QWidget* over = QApplication::activeModalWidget();
            // Without a modal window the prompt falls back on the caller's parent.
            return FTP::CFTPPasswordDlg::ask(over ? over : owner.data(), server, userName, password);
        });
    creator.createAlbum(sectionID, parent);
}

} // namespace WebAlbums
