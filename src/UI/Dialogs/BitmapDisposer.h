// Frees large bitmaps on a worker thread of its own.
//
// Freeing a full-size picture gives its memory back to the system, which
// takes milliseconds; on the user-interface thread that would stall the
// sliders of a previewing dialog. The dialog hands its old results here
// instead. The destructor frees what is left and waits for the worker.
#pragma once

#include "Images/CNBitmap.h"
#include "Utils/ActiveObject.h"
#include "Utils/Event.h"

#include <memory>
#include <vector>

class BitmapDisposer : public Utils::ActiveObject {
public:
    BitmapDisposer();
    ~BitmapDisposer() override;

    // Drops this reference on the worker; none is ignored.
    void dispose(std::shared_ptr<const CNBitmap> bitmap);

protected:
    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return false; }

private:
    void freeQueued();

    Utils::Synchronize::Event _queued{Utils::Synchronize::Event::AUTO_RESET};
    std::vector<std::shared_ptr<const CNBitmap>> _bitmaps;
};
