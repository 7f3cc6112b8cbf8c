// Finds image files that are in no album, catalogues them where they lie
// when the catalogue does not know them yet, and adds them to a new album
// "Unused Files", with one section per folder in which such files were
// found. A file whose image is in any album is skipped; one that gives no
// picture (empty, not a picture, damaged) is left out and named in the
// run's closing report, as an import does.
#pragma once

#include "HLFeatures/Import/BaseImport.h"

class CFindUnusedFiles : public Import::CBaseImport {
public:
    CFindUnusedFiles();
    ~CFindUnusedFiles() override;

protected:
    uint32_t getProgressTitleId() override;
    uint32_t getNothingFoundMessageId() override;
    // Whatever was found is in an album already, or could not be taken.
    Import::ImportEndMessage::Lines nothingImportedLines() override;
    bool getNewAlbumName(tstring& name) override;
    bool importsFolders() override;
    bool reportsUnreadFiles() const override { return true; }
    bool importFile(const FileData& file, const std::shared_ptr<Import::VirtualSection>& section,
                    Data::SectionCategory categ, int32_t position, int32_t& itemID,
                    Images::ProgressObserver& progress) override;
    bool importWIAFile(const WIA::Item& item, const std::shared_ptr<Import::VirtualSection>& section,
                       Data::SectionCategory categ, int32_t position, int32_t& itemID,
                       Images::ProgressObserver& progress, std::function<bool()>* later) override;
};
