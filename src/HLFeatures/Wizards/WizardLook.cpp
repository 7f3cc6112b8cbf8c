/*
 * Sets the shared wizard style and pictures, each picture loaded from the image resources by
 * number.
 */
#include "HLFeatures/Wizards/WizardLook.h"

#include "Images/ImageResources.h"

#include <QPixmap>
#include <QWizard>
#include <QWizardPage>

namespace WizardLook {

namespace {

constexpr uint32_t IMAGE_HEADER = 266;
constexpr uint32_t IMAGE_WATERMARK = 7054;

} // namespace

void apply(QWizard* wizard)
{
    wizard->setWizardStyle(QWizard::ModernStyle);
    wizard->setPixmap(QWizard::LogoPixmap, QPixmap::fromImage(ImageResources::load(IMAGE_HEADER)));
}

void addWatermark(QWizardPage* page)
{
    // Set on the page rather than the wizard, so other pages stay without it.
    page->setPixmap(QWizard::WatermarkPixmap, QPixmap::fromImage(ImageResources::load(IMAGE_WATERMARK)));
}

} // namespace WizardLook
