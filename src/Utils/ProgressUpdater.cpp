/*
 * Converts percentages into positions between _base and _end, passes them to the session and
 * answers whether to go on. _reached holds the highest position so far and is the lower limit of
 * the next one.
 */
#include "Utils/ProgressUpdater.h"

#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"

#include <algorithm>

namespace Utils::UI {

ProgressUpdater::ProgressUpdater(ProgressThread* progress, int64_t length)
    : _progress(progress), _length(std::max<int64_t>(length, 0)), _base(0), _end(0), _reached(0)
{
    SL_ASSERT(_progress != nullptr);
    int64_t maximum = 0;
    _progress->getProgress(_base, maximum);
    _end = _base + _length;
    _reached = _base;
}

ProgressUpdater::~ProgressUpdater()
{
    try {
        _progress->setProgress(_end);
    } catch (const Exceptions::SLException&) {
        // A destructor may run while an exception unwinds the operation.
    }
}

bool ProgressUpdater::onProgress(int percent)
{
    // 128 bits keep a huge length times the percentage from overflowing. With base 100 and length
    // 50, 30 percent gives 15 and so position 115.
    const __int128 done = static_cast<__int128>(_length) * percent / 100;
    const int64_t position = _base + static_cast<int64_t>(std::clamp<__int128>(done, 0, _length));
    _reached = std::clamp(position, _reached, _end);
    _progress->setProgress(_reached);
    return !_progress->isCancelled();
}

void ProgressUpdater::startNextPart()
{
    // Stopped at 115 of a stretch ending at 150, the next part maps 0 to 100 percent onto the
    // remaining 35.
    _base = _reached;
    _length = _end - _reached;
}

} // namespace Utils::UI
