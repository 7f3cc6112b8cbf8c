/*
 * Decides whether an exception caught around an event handler travels on, is only logged, or is
 * shown as well. The header's run() asks mustGoOn() first and calls report() only when the answer
 * is false. The operation check, the places already logged and the open-dialog flag are plain
 * statics without a lock, which is why everything must stay on one thread.
 */
#include "UI/Utils/HandlerFailures.h"

#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <set>

namespace Utils::UI::HandlerFailures {

namespace {

constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_ACTION_FAILED = 13000;

std::function<bool()> operationCheck;
std::set<std::string> loggedPlaces;
bool dialogShown = false;

tstring describe(const Exceptions::SLException* exception, const char* what)
{
    if (exception)
        return exception->getFullDescription();
    return fromUtf8(what ? what : "");
}

void showDialog(const tstring& description)
{
    dialogShown = true;
    // The destructor clears the flag even when the dialog throws; a flag left set would keep all
    // later failures from being shown.
    struct Reset {
        ~Reset() { dialogShown = false; }
    } reset;
    ErrorDialogRequest dialog(formatted(StringTable::get(IDS_ACTION_FAILED), description), IDS_ERROR,
                              MessageIcon::Stop);
    dialog.addButton(IDS_OK);
    MessageBoxService::run(dialog);
}

// A null exception, as for a plain std::exception, casts to null and so counts as not yet shown.
bool isAlreadyShown(const Exceptions::SLException* exception)
{
    return dynamic_cast<const Exceptions::ActivityException*>(exception) ||
           dynamic_cast<const Exceptions::AppErrorException*>(exception);
}

} // namespace

void setOperationCheck(std::function<bool()> operationInProgress)
{
    operationCheck = std::move(operationInProgress);
}

bool mustGoOn(Origin origin)
{
    // An empty std::function throws when called, so it is tested first.
    return origin == Origin::USER_ACTION && operationCheck && operationCheck();
}

void report(Origin origin, const std::string& place, const Exceptions::SLException* exception, const char* what)
{
    static const auto category = Logging::getCategory("HandlerFailures");
    // insert() reports false for a place already in the set, so a timer failing twice is logged
    // once. User actions never enter the set.
    if (origin == Origin::BACKGROUND && !loggedPlaces.insert(place).second)
        return;
    const tstring message =
        formatted(L"A failure in the handler of %s; the program goes on", fromUtf8(place));
    if (exception)
        Logging::logException(category, *exception, L"%s", message);
    else
        Logging::error(category, L"%s: %s", message, describe(nullptr, what));
    if (origin == Origin::BACKGROUND || dialogShown || isAlreadyShown(exception))
        return;
    showDialog(describe(exception, what));
}

bool isDialogShown()
{
    return dialogShown;
}

void forgetLoggedPlaces()
{
    loggedPlaces.clear();
}

} // namespace Utils::UI::HandlerFailures
