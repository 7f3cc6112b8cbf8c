/*
 * Maps a size command to a row index of Options::THUMBNAIL_SIZES and back: 673 is stored as 673 -
 * 672 = 1, which needs the rows' string ids to run consecutively.
 */
#include "UI/ThumbnailSizeCommands.h"

#include "Options/SettingsNotifier.h"
#include "Options/ThumbOptions.h"
#include "Utils/Exceptions.h"

namespace UI::ThumbnailSizeCommands {

void OnThumbnailSize(uint32_t id)
{
    SL_ASSERT(isThumbnailSizeCommand(id));
    Options::theThumbOptions.thumbnailSize = static_cast<int32_t>(id - Options::THUMBNAIL_SIZES[0].stringId);
    Options::theThumbOptions.save();
    Options::theSettingsNotifier.notifySettingsChanged();
}

bool isChecked(uint32_t id)
{
    return Options::THUMBNAIL_SIZES[Options::theThumbOptions.thumbnailSize].stringId == id;
}

} // namespace UI::ThumbnailSizeCommands
