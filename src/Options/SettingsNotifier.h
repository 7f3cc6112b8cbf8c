// Tells the thumbnail panes that a setting which changes their layout was
// changed: the thumbnail size or the lines shown under each photo
// (theThumbOptions), the lines shown under each file of the Files pane
// (theFileOptions), or the albums' text size (theOtherOptions). One global
// object, theSettingsNotifier.
//
// It keeps the values of its last notice; the first use of any operation
// takes them, so that they are the loaded ones. notifySettingsChanged tells
// every observer, in the order they were added, what changed since then,
// even when nothing did. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Options {

class SettingsNotifier {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void onSettingsChanged(bool thumbnailSizeChanged, bool textFontScalingChanged)
        {
            (void)thumbnailSizeChanged;
            (void)textFontScalingChanged;
        }
        // The lines under the photos of the album pages (theThumbOptions'
        // file name, type, size, dimensions, dates, tags) changed; told after
        // onSettingsChanged of the same notice.
        virtual void onThumbnailCaptionsChanged() {}
        // The lines under the files of the Files pane (theFileOptions' file
        // name, type, size, dimensions, date modified) changed; told last.
        virtual void onFileCaptionsChanged() {}
    };

    // Adding an observer twice, or removing one that is not there, fails
    // the assertion check.
    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    // When the thumbnail size changed, the media are refreshed first and the
    // wait cursor shows while the observers work.
    void notifySettingsChanged();

private:
    void takeSnapshotIfNeeded();

    std::vector<Observer*> observers;
    bool snapshotTaken = false;
    int32_t thumbnailSize = 0;
    int32_t textFontScaling = 0;
    uint32_t thumbnailCaptions = 0;
    uint32_t fileCaptions = 0;
};

extern SettingsNotifier theSettingsNotifier;

} // namespace Options
