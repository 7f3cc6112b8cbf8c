// A real catalogue on a fake fixed disk, a fake progress session and
// scripted message boxes, with helpers that make folders of real JPEG
// files and run the import engine over them.
#pragma once

#include "../Data/ImageCatalogueFixture.h"

#include "Data/SavedItemsList.h"
#include "Data/Section.h"
#include "Data/SectionContentItem.h"
#include "Data/ImageInstance.h"
#include "Data/SubsectionPlaceholder.h"
#include "HLFeatures/Import/Import.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "Support/FakeProgress.h"

#include <fstream>
#include <string>
#include <vector>

namespace Testing {

class ImportEngineTest : public ImageCatalogueTest {
protected:
    fs::path src() const { return disk() / "src"; }
    fs::path dest() const { return disk() / "dest"; }

    // A JPEG of its own (the size makes the bytes unique), with the
    // modified time `stamp` seconds after a fixed instant.
    fs::path photo(const fs::path& path, int unique, int stamp = 0)
    {
        // Written in place: a name of 255 bytes leaves no room for the
        // temporary name that writeFile would use beside it.
        fs::create_directories(path.parent_path());
        const Utils::Buffer bytes = pictureBytes(path.extension() == ".png" ? path : fs::path("x.jpg"),
                                                 40 + unique, 30);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.length()));
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48) +
                                      std::chrono::seconds(stamp));
        return path;
    }

    static fs::path textFile(const fs::path& path, const std::string& text = "text")
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }

    Import::ImportOptions catalogOptions(const std::vector<fs::path>& paths)
    {
        Import::ImportOptions options;
        options.importType = Import::ImportOptions::CATALOG_FOLDERS;
        options.chooseFolders.setFromPaths(paths);
        return options;
    }
    Import::ImportOptions copyOptions(const std::vector<fs::path>& paths)
    {
        Import::ImportOptions options = catalogOptions(paths);
        options.importType = Import::ImportOptions::COPY_FOLDERS;
        options.copyDestBaseFolder = Utils::pathToText(dest());
        options.copyToSubfolder = false;
        return options;
    }

    int32_t run(const Import::ImportOptions& options, int32_t sectionID = Data::INVALID_ID,
                Data::SectionCategory categ = Data::CATEG_USED,
                int32_t position = Data::DataManager::POSITION_UNSPECIFIED)
    {
        if (sectionID == Data::INVALID_ID)
            sectionID = Data::theDataManager.getRootSectionID();
        items = {};
        Import::CImport engine;
        return engine.importFiles(sectionID, categ, position, options, items);
    }

    // "name" for an image (its active file's name), "[name]" for a
    // subsection, "note" for a note.
    static std::vector<std::string> contents(int32_t sectionID,
                                             Data::SectionCategory categ = Data::CATEG_USED)
    {
        std::vector<std::string> out;
        Data::Section* section = Data::theDataManager.getSection(sectionID);
        for (const Data::SectionContentItem* item : section->getContents(categ)) {
            if (item->getItemType() == Data::SectionContentItem::IMAGE_INSTANCE) {
                const auto* instance = static_cast<const Data::ImageInstance*>(item);
                out.push_back(Utils::toUtf8(image(instance->getImageID()).getFileName()));
            } else if (item->getItemType() == Data::SectionContentItem::SUBSECTION) {
                const int32_t id = static_cast<const Data::SubsectionPlaceholder*>(item)->getNativeID();
                out.push_back("[" + Utils::toUtf8(Data::theDataManager.getSection(id)->getName()) + "]");
            } else {
                out.push_back("note");
            }
        }
        return out;
    }
    static int32_t subsection(int32_t parentID, const std::string& name)
    {
        for (const Data::Section* child : Data::theDataManager.getSection(parentID)->getSubsections()) {
            if (Utils::toUtf8(child->getName()) == name)
                return child->getID();
        }
        return Data::INVALID_ID;
    }
    // The image whose file is catalogued at the path, or INVALID_ID.
    static int32_t imageAt(const fs::path& path)
    {
        const int32_t fileID = Data::theDataManager.getFileByPath(path);
        if (fileID == Data::INVALID_ID)
            return Data::INVALID_ID;
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        return Data::theRevisionsManager.getImageOfRevision(file.revisionID);
    }
    int64_t imageCount() { return queryInt(L"SELECT COUNT(*) FROM Images", 0); }
    int64_t instanceCount() { return queryInt(L"SELECT COUNT(*) FROM ImageInstances", 0); }
    bool progressWaitedForClose() const
    {
        return std::find(progress.calls.begin(), progress.calls.end(), L"wait") != progress.calls.end();
    }

    FakeProgress progress;
    Import::ImportedItems items;
};

} // namespace Testing
