/*
 * Compares labels with those in the media library and derives a free one. makeUniqueVolumeLabel
 * asks isVolumeLabelInUse about each candidate in turn, and each question fetches the whole list
 * of media again.
 */
#include "BurnCD/VolumeLabels.h"

#include "BurnCD/JolietValidator.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Utils/Exceptions.h"

#include <QString>

#include <vector>

namespace BurnCD {

bool isVolumeLabelInUse(const tstring& label)
{
    std::vector<Data::Media> medias;
    Data::theMediasManager.getAllMedias(medias);
    const QString wanted = QString::fromStdWString(label);
    for (const Data::Media& media : medias) {
        if (QString::fromStdWString(media.volumeLabel).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool makeUniqueVolumeLabel(const tstring& label, int startingNum, tstring& result)
{
    SL_ASSERT(startingNum >= 1 && startingNum < 1000);
    constexpr size_t maxLength = JolietValidator::MAX_VOLUME_IDENTIFIER_LEN;
    tstring candidate;
    for (int i = startingNum;; ++i) {
        if (i > 999)
            SL_ASSERT(false);
        const tstring suffix = i > 1 ? Utils::formatted(L" #%d", i) : tstring();
        // The suffix is kept whole and the label gives way: at a limit of 16, a label of 16
        // characters keeps 13 before " #2".
        candidate = label.substr(0, maxLength - suffix.size()) + suffix;
        if (!isVolumeLabelInUse(candidate))
            break;
    }
    result = candidate;
    return result != label;
}

} // namespace BurnCD
