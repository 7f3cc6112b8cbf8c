/*
 * Composes the tooltip of a catalogued image and explains why a file's picture cannot be read.
 * getImageToolTipText first asks for such an explanation and falls back to the usual file
 * description when there is none. The explanation comes from getUnreadableFileText, which keeps
 * its answers in a static map shared by all callers, without a lock.
 */
#include "UI/Views/ImageToolTip.h"

#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Images/CNBitmap.h"
#include "UI/Utils/FileDescription.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <map>

namespace Utils::UI {

namespace {

constexpr uint32_t IDS_COULD_NOT_BE_READ = 11730;
// Answers kept; beyond that the oldest go.
constexpr size_t KEPT_ANSWERS = 64;

// An empty text is an answer too: the file reads. `used` is the value of a running counter at the
// last request, not a clock time.
struct Answer {
    uint64_t size = 0;
    int64_t modified = 0;
    tstring text;
    uint64_t used = 0;
};

} // namespace

tstring getUnreadableFileText(const std::filesystem::path& path)
{
    static std::map<std::filesystem::path, Answer> answers;
    static uint64_t uses = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    if (path.empty() || !Utils::getFileSizeAndTime(path, &size, &modified, nullptr))
        return {};
    auto found = answers.find(path);
    // Size and time must both match; otherwise the file is examined again and its entry replaced.
    if (found != answers.end() && found->second.size == size && found->second.modified == modified) {
        found->second.used = ++uses;
        return found->second.text;
    }
    const tstring reason = CNBitmap::readFailureReason(path);
    Answer answer{size, modified, reason.empty() ? tstring() : formatted(StringTable::get(IDS_COULD_NOT_BE_READ), reason),
                  ++uses};
    // Room is needed only for a new path, as a changed file overwrites its own entry. With 64
    // entries and a new path, the one with the lowest `used` goes and the map stays at 64.
    if (found == answers.end() && answers.size() >= KEPT_ANSWERS) {
        auto oldest = answers.begin();
        for (auto i = answers.begin(); i != answers.end(); ++i) {
            if (i->second.used < oldest->second.used)
                oldest = i;
        }
        answers.erase(oldest);
    }
    answers[path] = answer;
    return answer.text;
}

tstring getUnreadableImageText(const Data::Image& image, const Data::Revision& currentRevision)
{
    // One positive dimension is enough to count as having a picture, and then the file is not
    // touched.
    if (currentRevision.width > 0 || currentRevision.height > 0 || image.activeFileID == Data::INVALID_ID)
        return {};
    return getUnreadableFileText(image.getActiveFile().getFullPath());
}

tstring getImageToolTipText(const Data::Image& image, const Data::Revision& currentRevision)
{
    const tstring unreadable = getUnreadableImageText(image, currentRevision);
    if (!unreadable.empty())
        return image.getFileName() + L"\n" + unreadable;
    const int64_t modified =
        image.activeFileID != Data::INVALID_ID ? image.getActiveFile().timeModified : 0;
    // Zero and negative sizes both become 0, since casting a negative one would give a huge
    // number.
    const uint64_t size = currentRevision.fileSize > 0 ? uint64_t(currentRevision.fileSize) : 0;
    return formatFileDescription(image.getFileName(), size, currentRevision.width,
                                 currentRevision.height, modified);
}

} // namespace Utils::UI
