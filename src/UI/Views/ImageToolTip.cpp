#include "UI/Views/ImageToolTip.h"

#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "UI/Utils/FileDescription.h"

namespace Utils::UI {

tstring getImageToolTipText(const Data::Image& image, const Data::Revision& currentRevision)
{
    const int64_t modified =
        image.activeFileID != Data::INVALID_ID ? image.getActiveFile().timeModified : 0;
    const uint64_t size = currentRevision.fileSize > 0 ? uint64_t(currentRevision.fileSize) : 0;
    return formatFileDescription(image.getFileName(), size, currentRevision.width,
                                 currentRevision.height, modified);
}

} // namespace Utils::UI
