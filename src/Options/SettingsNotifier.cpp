/*
 * Compares the current thumbnail size, text scaling and caption choices with a stored snapshot and
 * tells the registered observers which of them differ. The caption flags are packed into one
 * integer for each option record, so that a whole set compares with a single test. The public
 * operations take the snapshot first if there is none yet, which means the option records must be
 * loaded before the first of them is called.
 */
#include "Options/SettingsNotifier.h"

#include "Commands/WaitCursor.h"
#include "Data/MediasManager.h"
#include "Options/FileOptions.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "Utils/Exceptions.h"

#include <algorithm>
#include <optional>

namespace Options {

SettingsNotifier theSettingsNotifier;

namespace {

template <size_t N>
uint32_t asBits(const bool (&lines)[N])
{
    // Line i becomes bit i: with just the first and third of five lines on, the result is 1 + 4 =
    // 5. The 32 bits set the limit on N.
    uint32_t bits = 0;
    for (size_t i = 0; i < N; ++i)
        bits |= uint32_t(lines[i]) << i;
    return bits;
}

// The caption lines that theThumbOptions asks for, one bit each.
uint32_t thumbnailCaptionChoices()
{
    const ThumbOptions& options = theThumbOptions;
    const bool lines[] = {options.showFileName,     options.showFileType,     options.showFileSize,
                          options.showDimensions,   options.showDateModified, options.showDateCreated,
                          options.showTags};
    return asBits(lines);
}

// The same for theFileOptions.
uint32_t fileCaptionChoices()
{
    const FileOptions& options = theFileOptions;
    const bool lines[] = {options.showFileName, options.showFileType, options.showFileSize,
                          options.showDimensions, options.showDateModified};
    return asBits(lines);
}

} // namespace

void SettingsNotifier::takeSnapshotIfNeeded()
{
    // Later calls must keep the stored values, or a change made since the last notice would be
    // lost.
    if (snapshotTaken)
        return;
    thumbnailSize = theThumbOptions.thumbnailSize;
    textFontScaling = theOtherOptions.textFontScaling;
    thumbnailCaptions = thumbnailCaptionChoices();
    fileCaptions = fileCaptionChoices();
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
    const bool fileCaptionsChanged = fileCaptionChoices() != fileCaptions;
    // The snapshot moves on before anyone is told, so an observer that calls notifySettingsChanged
    // again, or throws, does not cause the same change to be reported a second time.
    thumbnailSize = theThumbOptions.thumbnailSize;
    textFontScaling = theOtherOptions.textFontScaling;
    thumbnailCaptions = thumbnailCaptionChoices();
    fileCaptions = fileCaptionChoices();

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
        if (fileCaptionsChanged)
            observer->onFileCaptionsChanged();
    }
}

} // namespace Options
