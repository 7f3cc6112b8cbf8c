/*
 * Keeps the installed counter and backup command in two function-local statics and turns a count
 * into a question for the user. Counting and asking are separate steps, so the count can be taken
 * early and handed to show later; show therefore tests the option again instead of relying on the
 * first test.
 */
#include "UI/BackupReminder.h"

#include "Options/StandaloneBackupOptions.h"
#include "Utils/DateTime.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

namespace UI::BackupReminder {

namespace {

constexpr uint32_t IDS_PRODUCT_NAME = 128;

Counter& theCounter()
{
    static Counter counter;
    return counter;
}

BackupCommand& theBackupCommand()
{
    static BackupCommand command;
    return command;
}

} // namespace

void installCounter(Counter counter)
{
    theCounter() = std::move(counter);
}

void installBackupCommand(BackupCommand command)
{
    theBackupCommand() = std::move(command);
}

std::optional<int64_t> snapshotNotBackedUpCount()
{
    if (!Options::theStandaloneBackupOptions.showBackupReminder)
        return 0;
    // An empty counter gives no count, which show treats as a reason not to ask.
    if (!theCounter())
        return std::nullopt;
    return theCounter()();
}

Outcome show(std::optional<int64_t> count)
{
    auto& options = Options::theStandaloneBackupOptions;
    // With a threshold of 50, a count of 49 ends here and 50 asks.
    if (!options.showBackupReminder || !count || *count < int64_t(options.reminderThreshold))
        return Outcome::NOT_ASKED;

    Utils::UI::ErrorDialogRequest request(
        Utils::formatted(Utils::StringTable::get(IDS_QUESTION), Utils::formatNumber(*count)),
        IDS_PRODUCT_NAME, Utils::UI::MessageIcon::Question);
    request.addButton(IDS_BACKUP_NOW);
    request.addButton(IDS_LATER);
    request.setBeep(false);
    request.setCheckBox(Utils::StringTable::get(IDS_DONT_REMIND), !options.showBackupReminder);
    const uint32_t button = Utils::UI::MessageBoxService::run(request);
    // Button 0 means closed without a choice: the tick is not read and nothing is saved.
    if (button == 0)
        return Outcome::CLOSED;
    options.showBackupReminder = !request.isChecked();
    // Saved before the backup command runs, so the choice does not depend on how that goes.
    options.save();
    if (button != IDS_BACKUP_NOW)
        return Outcome::LATER;
    if (theBackupCommand())
        theBackupCommand()();
    else
        Logging::warn(Logging::getCategory("BackupReminder::show"), L"No backup command to run");
    return Outcome::BACKUP_NOW;
}

} // namespace UI::BackupReminder
