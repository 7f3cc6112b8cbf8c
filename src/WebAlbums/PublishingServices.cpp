#include "WebAlbums/PublishingServices.h"

namespace WebAlbums {

namespace {

EmailSender* registeredSender = nullptr;
ImagePrinter* registeredPrinter = nullptr;

} // namespace

EmailSender* PublishingServices::emailSender()
{
    return registeredSender;
}

ImagePrinter* PublishingServices::imagePrinter()
{
    return registeredPrinter;
}

void PublishingServices::registerEmailSender(EmailSender* sender)
{
    registeredSender = sender;
}

void PublishingServices::registerImagePrinter(ImagePrinter* printer)
{
    registeredPrinter = printer;
}

} // namespace WebAlbums
