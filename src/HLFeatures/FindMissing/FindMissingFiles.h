// Finds image files that were renamed or moved outside the program and
// records them again as files of the images they belong to. It creates no
// album or section.
//
// Only a file of the size of some catalogued version can be one: any other
// file is "Unrecognized" without a byte of it read, and only the files of
// such a size are read ahead (bytes and signature, never a thumbnail).
#pragma once

#include "HLFeatures/Import/BaseImport.h"

class CFindMissingFiles : public Import::CBaseImport {
public:
    CFindMissingFiles();
    ~CFindMissingFiles() override;

protected:
    uint32_t getProgressTitleId() override;
    uint32_t getNothingFoundMessageId() override;
    bool getNewAlbumName(tstring& name) override;
    bool importsFolders() override;
    bool importFile(const FileData& file, const std::shared_ptr<Import::VirtualSection>& section,
                    Data::SectionCategory categ, int32_t position, int32_t& itemID,
                    Images::ProgressObserver& progress) override;
    bool importWIAFile(const WIA::Item& item, const std::shared_ptr<Import::VirtualSection>& section,
                       Data::SectionCategory categ, int32_t position, int32_t& itemID,
                       Images::ProgressObserver& progress, std::function<bool()>* later) override;
    bool readsAhead(const FileData& file) override;
    bool readAheadMakesThumbnails() override { return false; }

private:
    // What the walk's listing tells of a file: catalogued unchanged where it
    // lies, of no catalogued size (so no moved file), or to be read.
    enum Glance { KNOWN, NOT_CATALOGUED, TO_READ };
    static Glance glance(const FileData& file);
};
