#include "Options/SettingsNotifier.h"

#include "Commands/WaitCursor.h"
#include "Data/MediasManager.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "Utils/Exceptions.h"

#include <algorithm>
#include <optional>

namespace Options {

SettingsNotifier theSettingsNotifier;

namespace {

// The caption lines that theThumbOptions asks for, one bit each.
uint32_t thumbnailCaptionChoices()
{
    const ThumbOptions& options = theThumbOptions;
    const bool lines[] = {options.showFileName,     options.showFileType,     options.showFileSize,
                          options.showDimensions,   options.showDateModified, options.showDateCreated,
                          options.showTags};
    uint32_t choices = 0;
    for (size_t i = 0; i < std::size(lines); ++i)
        choices |= uint32_t(lines[i]) << i;
    return choices;
}

} // namespace

void SettingsNotifier::takeSnapshotIfNeeded()
{
    if (snapshotTaken)
        return;
    thumbnailSize = theThumbOptions.thumbnailSize;
    textFontScaling = theOtherOptions.textFontScaling;
    thumbnailCaptions = thumbnailCaptionChoices();
    snapshotTaken = true;
}

void SettingsNotifier::addObserver(Observer* observer)
{
    takeSnapshotIfNeeded();
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void SettingsNotifier::removeObserver(Observer* observer)
{
    takeSnapshotIfNeeded();
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}

void SettingsNotifier::notifySettingsChanged()
{
    takeSnapshotIfNeeded();
    const bool thumbnailSizeChanged = theThumbOptions.thumbnailSize != thumbnailSize;
    const bool textFontScalingChanged = theOtherOptions.textFontScaling != textFontScaling;
    const bool captionsChanged = thumbnailCaptionChoices() != thumbnailCaptions;
    thumbnailSize = theThumbOptions.thumbnailSize;
    textFontScaling = theOtherOptions.textFontScaling;
    thumbnailCaptions = thumbnailCaptionChoices();

    // The wait cursor goes when this returns, also when an observer throws.
    std::optional<Commands::WaitCursor> waitCursor;
    if (thumbnailSizeChanged) {
        Data::theMediasManager.refreshMedias();
        waitCursor.emplace();
    }
    // A copy, so that an observer may remove itself while it is told.
    const std::vector<Observer*> toTell = observers;
    for (Observer* observer : toTell) {
        observer->onSettingsChanged(thumbnailSizeChanged, textFontScalingChanged);
        if (captionsChanged)
            observer->onThumbnailCaptionsChanged();
    }
}

} // namespace Options
