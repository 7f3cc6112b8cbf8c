#include "UI/Publishing/PublishingServicesInstall.h"

#include "Utils/FileUtils.h"

void installPublishingServices(bool install)
{
    if (!install)
        return;
    // A mail program reads the attachments long after they were handed
    // over, so they stay until the next sending or the next start.
    Utils::clearTempFolder(false);
}
