// The e-mail service the panes call (Share > Email...): the listed image
// ids become catalogue records, and an EmailSender with the "Email
// Options" dialog sends them.
#pragma once

#include "WebAlbums/PublishingServices.h"

namespace Email {

class SendEmailService : public WebAlbums::EmailService {
public:
    void sendImages(const std::vector<int32_t>& imageIDs, QWidget* parent) override;
};

} // namespace Email
