/*
 * Keeps one plain pointer per service in file-local variables, null until a service is registered.
 * Registering overwrites the stored pointer without deleting the old service, so a registered
 * object must stay alive until it is replaced or withdrawn with null.
 */
#include "WebAlbums/PublishingServices.h"

namespace WebAlbums {

namespace {

EmailService* registeredEmail = nullptr;
ImagePrinter* registeredPrinter = nullptr;
WebAlbumService* registeredWebAlbum = nullptr;

} // namespace

EmailService* PublishingServices::emailService()
{
    return registeredEmail;
}

ImagePrinter* PublishingServices::imagePrinter()
{
    return registeredPrinter;
}

WebAlbumService* PublishingServices::webAlbumService()
{
    return registeredWebAlbum;
}

void PublishingServices::registerEmailService(EmailService* service)
{
    registeredEmail = service;
}

void PublishingServices::registerImagePrinter(ImagePrinter* printer)
{
    registeredPrinter = printer;
}

void PublishingServices::registerWebAlbumService(WebAlbumService* service)
{
    registeredWebAlbum = service;
}

} // namespace WebAlbums
