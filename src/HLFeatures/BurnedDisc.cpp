/*
 * Labels a freshly burned disc in the media library. The burner identifies the medium, its record
 * is loaded, only the description is replaced, and the record is written back.
 */
#include "HLFeatures/BurnedDisc.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/CDBurner.h"
#include "Data/DataBasic.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

namespace BurnedDisc {

namespace {

constexpr uint32_t IDS_UPDATING_DATABASE = 7342;
constexpr uint32_t IDS_CANT_READ_DISC = 7335;

} // namespace

int32_t recordMedium(BurnCD::CDBurner& burner, const tstring& description, Utils::UI::ProgressThread& progress)
{
    progress.setLine(0, IDS_UPDATING_DATABASE);
    progress.setProgressAndMax(0, 1);
    const int32_t mediaID = burner.detectBurnedMedia();
    // Throwing here comes before the record is loaded or updated, so an unidentified disc never
    // gets a description.
    if (mediaID == Data::INVALID_ID)
        throw BurnCD::BurnCDException(Utils::StringTable::load(IDS_CANT_READ_DISC));
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    media.description = description;
    Data::theMediasManager.updateMedia(media, true);
    return mediaID;
}

} // namespace BurnedDisc
