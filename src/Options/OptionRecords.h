// The seven option records as one: the main window loads them all when it
// is created and saves them all when it closes, always in this order:
// Thumbnails, Files, Search, Slideshow, Deletions, Backup (Other), Other
// Options. Every feature that changes a record saves that record at once.
// User-interface thread only.
#pragma once

namespace Options::OptionRecords {

void loadAll();
// One write of the registry file for all seven records.
void saveAll();

} // namespace Options::OptionRecords
