// Removal of orphaned records: images that no album holds any more, with
// their tags, revisions and file records.
#include "Data/DataManager.h"

#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "Data/Transaction.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/ProgressThread.h"

namespace Data {

namespace {

using Utils::Synchronize::Lock;

constexpr uint32_t STR_CLEANING_DATABASE = 7650;
constexpr uint32_t STR_REMOVING_FILES = 7651;
constexpr uint32_t STR_COMPACTING_DATABASE = 7652;
constexpr uint32_t STR_DELETING_THUMBNAILS = 7653;
constexpr uint32_t STR_COMPACTING_THUMBNAILS = 7654;

const wchar_t* const ORPHANED = L"NOT EXISTS (SELECT * FROM ImageInstances WHERE ImageInstances.image_id=";

} // namespace

void DataManager::cleanOrphanRecords()
{
    Lock lock(*this);
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    progress->setCaption(STR_CLEANING_DATABASE);
    progress->setProgressAndMax(0, 1);
    progress->enableCancel(false);
    progress->showEstimatedTime(false);
    BackgroundTasksSuspender suspender(*this, true);
    ThumbnailsBulkMode bulk(*this);

    std::map<int32_t, std::vector<Revision>> orphans;
    {
        Utils::DB::Recordset recSet;
        recSet.open(*connection, tstring(L"SELECT image_id FROM Images WHERE ") + ORPHANED
                                     + L"Images.image_id)");
        for (; !recSet.isEOF(); recSet.moveNext()) {
            const int32_t imageID = recSet.getInt("image_id");
            // A damaged catalogue can hold an image without versions: it
            // goes like any other, with nothing of its own to forget.
            theRevisionsManager.findImageRevisions(imageID, orphans[imageID]);
        }
    }
    const int64_t n = int64_t(orphans.size());
    const int64_t q = n / 4 + 1;
    progress->setProgressAndMax(1, n + q + 3);
    progress->setLine(1, STR_REMOVING_FILES);

    // The statements of the cleaning stand or fall together; memory follows
    // only once they are committed.
    {
        Transaction transaction(connection);
        const tstring statements[] = {
            tstring(L"UPDATE Images SET active_file_id=NULL WHERE ") + ORPHANED + L"Images.image_id)",
            tstring(L"DELETE FROM Files WHERE revision_id IN (SELECT revision_id FROM Revisions WHERE ")
                + ORPHANED + L"Revisions.image_id))",
            tstring(L"DELETE FROM Revisions WHERE image_id IN (SELECT image_id FROM Images WHERE ")
                + ORPHANED + L"Revisions.image_id))",
            tstring(L"DELETE FROM ImageTags WHERE image_id IN (SELECT image_id FROM Images WHERE ")
                + ORPHANED + L"ImageTags.image_id))",
            tstring(L"DELETE FROM Images WHERE ") + ORPHANED + L"Images.image_id)",
        };
        Utils::DB::Command command(*connection);
        for (const tstring& sql : statements) {
            command.create(sql);
            command.execute();
        }
        // Memory follows at the commit, whatever happens after it.
        for (const auto& [imageID, revisions] : orphans)
            forgetImage(imageID, revisions);
        transaction.commit();
    }

    progress->incProgress(1);
    progress->setLine(1, STR_COMPACTING_DATABASE);
    Utils::Buffer scratch;
    getDatabaseContents(scratch);
    scratch.release();

    progress->incProgress(1);
    progress->setLine(1, STR_DELETING_THUMBNAILS);
    progress->incProgress(n);

    progress->setLine(1, STR_COMPACTING_THUMBNAILS);
    waitForThumbnailWrites();
    thumbnailsCache.compact();
    progress->incProgress(q);
}

} // namespace Data
