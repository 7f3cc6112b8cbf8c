// The reminder at start-up to back the photos up: when the user has not
// turned it off and the number of images not backed up has reached the
// chosen threshold ("Show Backup Reminder" and "Reminder Threshold" of the
// "Backup (Other)" options), the program asks whether to back up now.
//
// The count is taken while the splash screen shows, from the catalogue's
// summary, which installs its counter; until one is installed there is no
// count and the reminder never asks. "Backup &Now" runs the installed
// backup command with every album chosen (kept only when its wizard
// finishes). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace UI::BackupReminder {

constexpr uint32_t IDS_QUESTION = 6350;
constexpr uint32_t IDS_BACKUP_NOW = 6351;
constexpr uint32_t IDS_LATER = 6352;
constexpr uint32_t IDS_DONT_REMIND = 6353;

// Counts the images not backed up yet.
using Counter = std::function<int64_t()>;
// The Backup command, its album choice set to every album.
using BackupCommand = std::function<void()>;

// Null removes them.
void installCounter(Counter counter);
void installBackupCommand(BackupCommand command);

// The count to remind with: 0 while the reminder is off, nothing when the
// images cannot be counted.
std::optional<int64_t> snapshotNotBackedUpCount();

enum class Outcome { NOT_ASKED, CLOSED, LATER, BACKUP_NOW };

// Asks when the reminder is on and `count` is at least the threshold. Any
// button stores "don't remind me again"; "Backup &Now" then runs the
// backup command.
Outcome show(std::optional<int64_t> count);

} // namespace UI::BackupReminder
