// Copies the images of the chosen albums into a folder, optionally resized
// and converted, and catalogues every copy as an image of its own whose
// origin names the exported image, its version and the changes applied.
//
// Each copy is written to one of the program's temporary files in its
// folder and only then takes its name, the first free one: nothing is ever
// replaced, and no empty or partial file appears under a final name, not
// even after a crash. Files are not synced one by one; the run syncs the
// destination's file system once before it says it completed. A photo that
// cannot be read, converted or written is reported (Abort or Ignore) and
// skipped; a cancel keeps the copies made so far.
//
// An unmodified copy is the current version's file byte for byte.
// User-interface thread; a run holds its own progress session.
#pragma once

#include "Data/ImageGopher.h"
#include "HLFeatures/Export/ExportOptions.h"
#include "Images/ImageOutput.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace Data {
class FileContents;
}
namespace Utils {
class DiskValidator;
}
namespace Utils::UI {
class ProgressThread;
}

class CExport {
public:
    CExport();
    ~CExport();

    void setOptions(const ExportOptions& options) { this->options = options; }
    const ExportOptions& getOptions() const { return options; }

    // Over the images of the chosen albums; with none, says so. True when
    // every image was handled.
    bool run();

    // The bytes of the copy of the file at `sourcePath`, and the commands
    // applied to make them (none for an unmodified copy). False after a
    // failure the user chose to skip.
    bool generateExportedImage(const std::filesystem::path& sourcePath, Data::FileContents& contents,
                               ImageUtils::EditCommands& editCommands);

    // The images exported by the last run, as the new images' ids.
    const std::vector<int32_t>& getExportedImages() const { return exportedImages; }

private:
    void exportToFolder();
    void exportImageToFolder(const Data::Image& image, const std::filesystem::path& sourcePath);
    // The copy's name: the image's, with the extension of the output format
    // when modified.
    tstring targetFileName(const Data::Image& image, const std::filesystem::path& sourcePath);

    ExportOptions options;
    std::vector<int32_t> imageIDs;
    std::vector<int32_t> exportedImages;
    Data::ImageGopher gopher;
    std::unique_ptr<Utils::DiskValidator> validator;
    Utils::UI::ProgressThread* prog = nullptr;
};
