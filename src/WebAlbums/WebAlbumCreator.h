// "Create Web Album": the whole creation of an album's web album. Reads
// the options, asks the user to confirm them, builds the album folder
// under a progress window (only what changed is written), opens the start
// page in the browser and uploads the folder by FTP, as the options say.
//
// The creator has no windows of its own: the options sheet, the opener of
// the start page and the FTP password prompt are handed to it. Every error
// is shown to the user inside createAlbum, which throws nothing; the
// progress window, the suspension of the thumbnail readers and the album's
// record files end on every way out. User-interface thread only.
#pragma once

#include "Data/FailedCopies.h"
#include "Utils/Utils.h"
#include "WebAlbums/FTPUploader.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QWidget;

class WebAlbumCreator {
public:
    // Shows the options sheet on the options; true on OK (the sheet saved
    // them), false on Cancel.
    using OptionsSheet = std::function<bool(WebAlbums::WebAlbumOptions& options, QWidget* parent)>;
    // Opens the start page (a local file) in the browser; false when that
    // failed.
    using StartPageOpener = std::function<bool(const std::filesystem::path& page)>;

    WebAlbumCreator(OptionsSheet sheet, StartPageOpener opener, FTPUploader::PasswordPrompt prompt = {});

    // The creation for the section (an album); nothing when the section is
    // gone or the user cancels the options.
    void createAlbum(int32_t sectionID, QWidget* parent);

    const WebAlbums::WebAlbumOptions& getOptions() const { return options; }
    // Whether the last creation completed (built, opened and uploaded as
    // asked).
    bool wasSuccessful() const { return successful; }
    const std::filesystem::path& getStartPage() const { return startPage; }
    // The names of the photos the last creation left out because they could
    // not be had; the finished window says how many.
    const std::vector<tstring>& getLeftOutNames() const { return leftOutNames; }
    // What the finished window says of them (empty for none).
    static tstring leftOutText(const std::vector<tstring>& names);

    // Tests: shorter waits for dead FTP servers.
    void setConnectionTimeouts(const FTP::ConnectionTimeouts& timeouts)
    {
        this->timeouts = timeouts;
        haveTimeouts = true;
    }

private:
    void create(Utils::UI::ProgressThread* progress);

    OptionsSheet sheet;
    StartPageOpener opener;
    FTPUploader::PasswordPrompt prompt;
    WebAlbums::WebAlbumOptions options;
    std::filesystem::path startPage;
    std::vector<tstring> leftOutNames;
    Data::FailedCopies::RunCopies failedCopies;
    bool successful = false;
    FTP::ConnectionTimeouts timeouts;
    bool haveTimeouts = false;
};
