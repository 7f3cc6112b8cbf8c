/*
 * Loads or saves the seven global option records one after another under a single
 * Preferences::Batch, which lives until the function returns and must stay declared ahead of the
 * first record, since a write made before it existed would not be part of the joint one.
 */
#include "Options/OptionRecords.h"

#include "Data/SearchOptions.h"
#include "Options/DeletionOptions.h"
#include "Options/FileOptions.h"
#include "Options/OtherOptions.h"
#include "Options/SlideshowOptions.h"
#include "Options/StandaloneBackupOptions.h"
#include "Options/ThumbOptions.h"
#include "Utils/Preferences.h"

namespace Options::OptionRecords {

void loadAll()
{
    // The default-filling write-backs of the loads go out in one write too.
    Preferences::Batch batch;
    theThumbOptions.load();
    theFileOptions.load();
    theSearchOptions.load();
    theSlideshowOptions.load();
    theDeletionOptions.load();
    theStandaloneBackupOptions.load();
    theOtherOptions.load();
}

void saveAll()
{
    Preferences::Batch batch;
    theThumbOptions.save();
    theFileOptions.save();
    theSearchOptions.save();
    theSlideshowOptions.save();
    theDeletionOptions.save();
    theStandaloneBackupOptions.save();
    theOtherOptions.save();
}

} // namespace Options::OptionRecords
