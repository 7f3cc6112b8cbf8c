#include "Utils/ProgressUpdater.h"

#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"

namespace Utils::UI {

ProgressUpdater::ProgressUpdater(ProgressThread* progress, int64_t length)
    : _progress(progress), _length(length), _base(0)
{
    SL_ASSERT(_progress != nullptr);
    int64_t maximum = 0;
    _progress->getProgress(_base, maximum);
}

ProgressUpdater::~ProgressUpdater()
{
    try {
        _progress->setProgress(_base + _length);
    } catch (const Exceptions::SLException&) {
        // A destructor may run while an exception unwinds the operation.
    }
}

bool ProgressUpdater::onProgress(int percent)
{
    const __int128 done = static_cast<__int128>(_length) * percent / 100;
    _progress->setProgress(_base + static_cast<int64_t>(done));
    return !_progress->isCancelled();
}

} // namespace Utils::UI
