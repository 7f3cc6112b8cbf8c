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

void SettingsNotifier::takeSnapshotIfNeeded()
{
    if (snapshotTaken)
        return;
    thumbnailSize = theThumbOptions.thumbnailSize;
    textFontScaling = theOtherOptions.textFontScaling;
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
    thumbnailSize = theThumbOptions.thumbnailSize;
    textFontScaling = theOtherOptions.textFontScaling;

    // The wait cursor goes when this returns, also when an observer throws.
    std::optional<Commands::WaitCursor> waitCursor;
    if (thumbnailSizeChanged) {
        Data::theMediasManager.refreshMedias();
        waitCursor.emplace();
    }
    // A copy, so that an observer may remove itself while it is told.
    const std::vector<Observer*> toTell = observers;
    for (Observer* observer : toTell)
        observer->onSettingsChanged(thumbnailSizeChanged, textFontScalingChanged);
}

} // namespace Options
