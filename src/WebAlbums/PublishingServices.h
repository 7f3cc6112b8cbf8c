// Sending images by e-mail, printing them and making web albums: the
// publishing services as the windows call them. The application registers
// the services it has at start-up; the album page, the search results and
// image mode look them up here and keep their E-mail, Print and Web Album
// commands disabled while none is registered. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

class QWidget;

namespace WebAlbums {

// Runs the e-mail options dialog for the images, converts them and hands
// them to the mail program.
class EmailService {
public:
    virtual ~EmailService() = default;
    virtual void sendImages(const std::vector<int32_t>& imageIDs, QWidget* parent) = 0;
};

// Runs the print dialog and prints the images, or the section when it is
// not Data::INVALID_ID.
class ImagePrinter {
public:
    virtual ~ImagePrinter() = default;
    virtual void showDialogAndPrint(const std::vector<int32_t>& imageIDs, int32_t sectionID, QWidget* parent) = 0;
};

// Runs the web album options for an album and builds its web album.
class WebAlbumService {
public:
    virtual ~WebAlbumService() = default;
    virtual void createAlbum(int32_t sectionID, QWidget* parent) = 0;
};

// Where the application registers the services (not owned; null withdraws
// one) and the windows find them.
class PublishingServices {
public:
    static EmailService* emailService();
    static ImagePrinter* imagePrinter();
    static WebAlbumService* webAlbumService();
    static void registerEmailService(EmailService* service);
    static void registerImagePrinter(ImagePrinter* printer);
    static void registerWebAlbumService(WebAlbumService* service);
};

} // namespace WebAlbums
