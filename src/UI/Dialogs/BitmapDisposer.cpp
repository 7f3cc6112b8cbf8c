/*
 * Moves the release of bitmaps to a worker: dispose queues a reference under the lock and sets an
 * event, and run wakes to drop whatever has gathered.
 */
#include "UI/Dialogs/BitmapDisposer.h"

BitmapDisposer::BitmapDisposer() : Utils::ActiveObject(PRIORITY_BELOW_NORMAL)
{
    resume();
}

BitmapDisposer::~BitmapDisposer()
{
    stop();
    _bitmaps.clear();
}

void BitmapDisposer::dispose(std::shared_ptr<const CNBitmap> bitmap)
{
    if (!bitmap)
        return;
    Utils::Synchronize::Locker lock(*this);
    _bitmaps.push_back(std::move(bitmap));
    _queued.set();
}

void BitmapDisposer::run()
{
    while (true) {
        const int fired = Utils::Synchronize::Event::waitAny({&getStopEvent(), &getMessageEvent(), &_queued},
                                                             Utils::Synchronize::Event::INFINITE_WAIT);
        // Index 0 is the stop event, first in the list above; either other event leads to
        // freeQueued.
        if (fired == 0)
            return;
        freeQueued();
    }
}

void BitmapDisposer::freeQueued()
{
    // Swapped out under the lock but released after it, so dispose never waits while memory is
    // freed.
    std::vector<std::shared_ptr<const CNBitmap>> taken;
    {
        Utils::Synchronize::Locker lock(*this);
        taken.swap(_bitmaps);
    }
    taken.clear();
}
