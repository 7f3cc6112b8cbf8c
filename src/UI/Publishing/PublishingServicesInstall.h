// The start-up registration of the publishing services (e-mail, web albums)
// with WebAlbums::PublishingServices, which the panes look up.
#pragma once

// With true: registers the services and removes the attachments a former
// run left in the temporary folder. With false (at shut-down, before the
// main window goes): withdraws them. User-interface thread only.
void installPublishingServices(bool install);
