// Opens the program's help.
//
// The help is a set of short HTML pages built into the program (the
// resources under ":/help"): "<context>.html" for each help context that
// has a page of its own, in decimal, and "index.html", the table of
// contents, for every other context. A window that names a help context
// adds its page there (src/UI/Utils/Help) and a link to it on the index.
// The pages show in the help window (HelpWindow): back, forward and the
// index, with links between the pages.
//
// Windows of every layer call it (dialogs, views, the main window's F1), so
// it lives in the toolkit. User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include <QPointer>

class HelpWindow;
class QUrl;

class HelpManager {
public:
    // Made on first use; the main window releases it while it closes.
    static HelpManager& getInstance();
    static void releaseInstance();
    ~HelpManager();

    // Shows the page of a help context (the index for a context without
    // one). False, after telling the user, when it cannot be shown.
    bool showHelp(uint32_t context);

    // Shows the table of contents (Help > Help Topics).
    bool showContents();

    // The address of the page shown for a context.
    QUrl getHelpPage(uint32_t context) const;
    // The address of the table of contents.
    QUrl getContentsPage() const;

    // A folder of pages of the same names looked at before the built-in
    // ones (empty: none, the default); its "index.html" stands in for a
    // context it has no page for. Tests use their own pages.
    void setHelpFolder(std::filesystem::path folder) { _helpFolder = std::move(folder); }
    const std::filesystem::path& getHelpFolder() const { return _helpFolder; }

    // Shows a page; by default in the help window. Tests replace it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    void setUrlOpener(UrlOpener opener) { _openUrl = std::move(opener); }

    // The help window, while one is open.
    HelpWindow* getWindow() const;

private:
    HelpManager();
    bool showPage(const QUrl& page);
    bool showInWindow(const QUrl& page);

    std::filesystem::path _helpFolder;
    UrlOpener _openUrl;
    QPointer<HelpWindow> _window;
};
