// The web album service the album page calls for "Create Web Album": the
// creation with the options sheet, the desktop's browser for the start
// page and the FTP password prompt.
#pragma once

#include "WebAlbums/PublishingServices.h"

namespace WebAlbums {

class WebAlbumCreatorService : public WebAlbumService {
public:
    void createAlbum(int32_t sectionID, QWidget* parent) override;
};

} // namespace WebAlbums
