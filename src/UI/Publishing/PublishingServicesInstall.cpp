#include "UI/Publishing/PublishingServicesInstall.h"

#include "UI/Publishing/SendEmailService.h"
#include "UI/Publishing/WebAlbumCreatorService.h"
#include "Utils/FileUtils.h"
#include "WebAlbums/PublishingServices.h"

void installPublishingServices(bool install)
{
    static Email::SendEmailService email;
    static WebAlbums::WebAlbumCreatorService webAlbums;
    if (!install) {
        WebAlbums::PublishingServices::registerEmailService(nullptr);
        WebAlbums::PublishingServices::registerWebAlbumService(nullptr);
        return;
    }
    WebAlbums::PublishingServices::registerEmailService(&email);
    WebAlbums::PublishingServices::registerWebAlbumService(&webAlbums);
    // A mail program reads the attachments long after they were handed
    // over, so they stay until the next sending or the next start.
    Utils::clearTempFolder(false);
}
