/*
 * Turns a failure or a refusal into a message box with a single OK button. The functions given an
 * exception log it first, under the caller's category, then show either a framed text or the
 * exception's own message. No state is kept between calls, so they may be called in any order.
 */
#include "HLFeatures/OperationErrors.h"

#include "BurnCD/SimulatedBurner.h"
#include "Utils/FileUtils.h"

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace OperationErrors {

namespace {

constexpr uint32_t IDS_NO_IMAGES = 7020;
constexpr uint32_t IDS_UNEXPECTED_ERROR = 10064;
constexpr uint32_t IDS_ERROR_CAPTION = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_CHOOSE_ANOTHER_FOLDER = 13929;

} // namespace

void reportUnexpectedError(const char* category, const Utils::Exceptions::SLException& e)
{
    // Logged before the box is built, so the record exists whatever becomes of the box.
    Logging::logException(Logging::getCategory(category), e, L"Caught an unexpected exception");
    Utils::UI::ErrorDialogRequest request(
        Utils::formatted(Utils::StringTable::get(IDS_UNEXPECTED_ERROR), e.getMessage(), e.getDescription()),
        IDS_ERROR_CAPTION, Utils::UI::MessageIcon::Stop);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

void reportPlainError(const char* category, const Utils::Exceptions::SLException& e)
{
    Logging::logException(Logging::getCategory(category), e, L"Stopped");
    Utils::UI::ErrorDialogRequest request(e.getMessage(), IDS_ERROR_CAPTION, Utils::UI::MessageIcon::Stop);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

void reportNoImages()
{
    Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(IDS_NO_IMAGES), IDS_ERROR_CAPTION,
                                          Utils::UI::MessageIcon::Stop);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

bool refusesDiscAsDestination(const std::filesystem::path& folder)
{
    // No folder counts as no disc: the caller gets false and must deal with a missing destination
    // itself.
    if (folder.empty())
        return false;
    // The text doubles as the answer: empty means the folder is not refused, otherwise it is the
    // reason, shown above the advice with a blank line between.
    const tstring refusal = BurnCD::SimulatedBurnerProvider::refusalOfDiscFolder(Utils::pathToText(folder));
    if (refusal.empty())
        return false;
    Utils::UI::ErrorDialogRequest request(refusal + L"\n\n" + Utils::StringTable::load(IDS_CHOOSE_ANOTHER_FOLDER),
                                          IDS_ERROR_CAPTION, Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
    return true;
}

} // namespace OperationErrors
