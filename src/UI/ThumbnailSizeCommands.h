// The main window's thumbnail size commands, 672 "&Small", 673 "&Medium"
// and 674 "&Large" (the ids of the rows of Options::THUMBNAIL_SIZES): the
// command sets the size, saves the thumbnail options and tells the panes
// through the settings notifier; the radio mark sits on the current size.
#pragma once

#include <cstdint>

namespace UI::ThumbnailSizeCommands {

constexpr uint32_t ID_THUMBNAILS_SMALL = 672;
constexpr uint32_t ID_THUMBNAILS_LARGE = 674;

constexpr bool isThumbnailSizeCommand(uint32_t id)
{
    return id >= ID_THUMBNAILS_SMALL && id <= ID_THUMBNAILS_LARGE;
}

void OnThumbnailSize(uint32_t id);
// Whether the command's item carries the radio mark.
bool isChecked(uint32_t id);

} // namespace UI::ThumbnailSizeCommands
