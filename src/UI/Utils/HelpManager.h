// Opens the program's help.
//
// The help is a folder of HTML pages installed with the program ("Help" in
// the program's data folder): "<context>.html" for each help context that
// has a page of its own, and "index.html" for every other one. A page opens
// in the desktop's browser. Without installed help the user is told so.
//
// Windows of every layer call it (dialogs, views, the main window's F1), so
// it lives in the toolkit. User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

class QUrl;

class HelpManager {
public:
    // Made on first use; the main window releases it while it closes.
    static HelpManager& getInstance();
    static void releaseInstance();

    // Opens the page of a help context. False, after telling the user, when
    // no help is installed or the browser cannot be started.
    bool showHelp(uint32_t context);

    // The page shown for a context, or empty when no help is installed.
    std::filesystem::path getHelpPage(uint32_t context) const;

    // Where the pages are looked for; by default the "Help" folder next to
    // the program's data files, empty when there is none.
    void setHelpFolder(std::filesystem::path folder) { _helpFolder = std::move(folder); }
    const std::filesystem::path& getHelpFolder() const { return _helpFolder; }

    // Opens an address; by default the desktop's handler. Tests replace it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    void setUrlOpener(UrlOpener opener) { _openUrl = std::move(opener); }

private:
    HelpManager();

    std::filesystem::path _helpFolder;
    UrlOpener _openUrl;
};
