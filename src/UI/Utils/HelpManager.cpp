/*
 * Turns a help context into the address of a page and hands it to a replaceable opener, which by
 * default shows it in a reused window. Both ways of showing help end in showPage, where a failure
 * is logged and told to the user. The window deletes itself when it is closed, so it is held by a
 * QPointer that then reads as null.
 */
#include "UI/Utils/HelpManager.h"

#include "UI/Utils/HelpWindow.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

namespace {

constexpr uint32_t IDS_PRODUCT_NAME = 128;
constexpr uint32_t IDS_CANT_SHOW_HELP_PAGE = 11732;

std::unique_ptr<HelpManager>& theInstance()
{
    static std::unique_ptr<HelpManager> instance;
    return instance;
}

QString pageName(uint32_t context)
{
    return QString::number(context) + QStringLiteral(".html");
}

} // namespace

// The default opener keeps this object's address, so it must not be called after the manager is
// gone.
HelpManager::HelpManager() : _openUrl([this](const QUrl& page) { return showInWindow(page); }) {}

HelpManager::~HelpManager()
{
    // Null when the window was closed or went with its owner dialog; deleting null does nothing.
    delete _window.data();
}

HelpManager& HelpManager::getInstance()
{
    auto& instance = theInstance();
    // A call after releaseInstance makes a new manager, without the folder or opener set on the
    // old one.
    if (!instance)
        instance.reset(new HelpManager);
    return *instance;
}

void HelpManager::releaseInstance() { theInstance().reset(); }

QUrl HelpManager::getHelpPage(uint32_t context) const
{
    // Joined to an empty folder, a page name would be looked up in the working directory.
    if (!_helpFolder.empty()) {
        std::error_code ec;
        // The folder's index comes before the built-in page: a folder with only "index.html"
        // answers context 500 with it, even if ":/help/500.html" exists.
        for (const auto& page : {_helpFolder / pageName(context).toStdString(), _helpFolder / "index.html"}) {
            // With the error code, a failed test counts as no page instead of throwing.
            if (std::filesystem::is_regular_file(page, ec))
                return QUrl::fromLocalFile(QString::fromStdString(page.string()));
        }
    }
    const QString own = QStringLiteral(":/help/") + pageName(context);
    // QFile wants ":/help/500.html" where QUrl wants "qrc:/help/500.html", hence the prefix.
    return QUrl(QStringLiteral("qrc") + (QFile::exists(own) ? own : QStringLiteral(":/help/index.html")));
}

QUrl HelpManager::getContentsPage() const
{
    std::error_code ec;
    const auto index = _helpFolder / "index.html";
    if (!_helpFolder.empty() && std::filesystem::is_regular_file(index, ec))
        return QUrl::fromLocalFile(QString::fromStdString(index.string()));
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

bool HelpManager::showHelp(uint32_t context)
{
    static const auto category = Logging::getCategory("HelpManager::showHelp");
    const QUrl page = getHelpPage(context);
    Logging::debug(category, L"Context %d: %s", int(context), page.toString().toStdWString());
    return showPage(page);
}

bool HelpManager::showContents()
{
    return showPage(getContentsPage());
}

bool HelpManager::showPage(const QUrl& page)
{
    static const auto category = Logging::getCategory("HelpManager::showHelp");
    if (_openUrl(page))
        return true;
    Logging::warn(category, L"The help page \"%s\" could not be shown", page.toString().toStdWString());
    Utils::UI::MessageBoxService::show(
        Utils::StringTable::load(IDS_PRODUCT_NAME),
        Utils::formatted(Utils::StringTable::get(IDS_CANT_SHOW_HELP_PAGE), page.toString().toStdWString()),
        Utils::UI::MessageIcon::Exclamation);
    return false;
}

HelpWindow* HelpManager::getWindow() const
{
    return _window.data();
}

bool HelpManager::showInWindow(const QUrl& page)
{
    // A window opened from a modal dialog belongs to it: otherwise the
    // dialog's modality would block it. Each owner gets a window of its own.
    QWidget* owner = QApplication::activeModalWidget();
    // With no modal dialog the owner is null, which matches a top-level window, so that one is
    // reused with its history.
    if (_window && _window->parentWidget() != owner) {
        delete _window.data();
        _window = nullptr;
    }
    if (!_window)
        _window = new HelpWindow(owner);
    return _window->showPage(page);
}
