#include "UI/Publishing/SendEmailService.h"

#include "Data/DataManager.h"
#include "Email/EmailSender.h"
#include "UI/Publishing/CSendEmailDlg.h"

namespace Email {

void SendEmailService::sendImages(const std::vector<int32_t>& imageIDs, QWidget* parent)
{
    // An id gone from the catalogue since the pane listed it is left out.
    std::vector<Data::Image> images;
    for (int32_t id : imageIDs) {
        Data::Image image;
        if (Data::theDataManager.getImage(id, image))
            images.push_back(image);
    }
    EmailSender sender(&showSendEmailDlg);
    sender.sendImages(images, parent);
}

} // namespace Email
